// The 6809's encodings through the whole assembler, as the freeware makes them:
// every row of the opcode map, then the indexed and indirect forms with the
// offset size each takes, the direct page, immediates, branches, register
// pairs and lists, each line with its bytes and its listed cycle count; then
// the messages of operands that are wrong.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crossasm/m6809.h"
#include "tests/crossasm/harness.h"

namespace {

using crossasm::M6809Family;
using crossasm_test::Assembled;
using crossasm_test::BytesAt;

// Symbols around the tested line (at $1000): B... known before it, F... defined
// after it, so that pass one takes them as forward references.
constexpr std::string_view kBefore =
    "BZERO equ 0\nBFIVE equ 5\nBDP equ $40\nBBIG equ 300\nBEXT equ $1234\n"
    "BACK equ $0FF0\nBFAR equ $0800\n";
constexpr std::string_view kAfter =
    "FZERO equ 0\nFFIVE equ 5\nFDP equ $40\nFEXT equ $2345\nFNEAR equ $1010\n";

struct Case {
  std::string_view Line;
  std::vector<uint8_t> Bytes;
  int Cycles;  // as the listing shows them with option c
};

// The listing line of the tested instruction (the source's 9th line).
std::string ListedLine(const Assembled& assembled) {
  std::istringstream lines(assembled.Output);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("0009 ", 0) == 0) return line;
  return {};
}

int ListedCycles(const std::string& line) {
  size_t open = line.find('[');
  return open == std::string::npos ? -1 : std::stoi(line.substr(open + 1));
}

Assembled AssembleCase(std::string_view line) {
  std::string source = std::string(kBefore) + " org $1000\n" + std::string(line) + "\n" +
                       std::string(kAfter);
  return crossasm_test::AssembleSource(M6809Family(), source,
                                       {.Listing = true, .Cycles = true});
}

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& test : cases) {
    Assembled assembled = AssembleCase(test.Line);
    EXPECT_EQ(assembled.Errors, 0) << test.Line << "\n" << assembled.Output;
    EXPECT_EQ(BytesAt(assembled, 0x1000), test.Bytes) << test.Line;
    EXPECT_EQ(ListedCycles(ListedLine(assembled)), test.Cycles) << test.Line;
  }
}

TEST(M6809Encoding, EveryOpcodeOnEveryPage) {
  // One line for each row of the map, in the map's order.
  ExpectCases({
      {" NEG BDP", {0x00, 0x40}, 6},
      {" COM BDP", {0x03, 0x40}, 6},
      {" LSR BDP", {0x04, 0x40}, 6},
      {" ROR BDP", {0x06, 0x40}, 6},
      {" ASR BDP", {0x07, 0x40}, 6},
      {" ASL BDP", {0x08, 0x40}, 6},
      {" ROL BDP", {0x09, 0x40}, 6},
      {" DEC BDP", {0x0A, 0x40}, 6},
      {" INC BDP", {0x0C, 0x40}, 6},
      {" TST BDP", {0x0D, 0x40}, 6},
      {" JMP BDP", {0x0E, 0x40}, 3},
      {" CLR BDP", {0x0F, 0x40}, 6},
      {" NOP", {0x12}, 2},
      {" SYNC", {0x13}, 4},
      {" LBRA FNEAR", {0x16, 0x00, 0x0D}, 5},
      {" LBSR FNEAR", {0x17, 0x00, 0x0D}, 9},
      {" DAA", {0x19}, 2},
      {" ORCC #$5A", {0x1A, 0x5A}, 3},
      {" ANDCC #$5A", {0x1C, 0x5A}, 3},
      {" SEX", {0x1D}, 2},
      {" EXG X,Y", {0x1E, 0x12}, 8},
      {" TFR X,Y", {0x1F, 0x12}, 6},
      {" BRA BACK", {0x20, 0xEE}, 3},
      {" BRN BACK", {0x21, 0xEE}, 3},
      {" BHI BACK", {0x22, 0xEE}, 3},
      {" BLS BACK", {0x23, 0xEE}, 3},
      {" BCC BACK", {0x24, 0xEE}, 3},
      {" BCS BACK", {0x25, 0xEE}, 3},
      {" BNE BACK", {0x26, 0xEE}, 3},
      {" BEQ BACK", {0x27, 0xEE}, 3},
      {" BVC BACK", {0x28, 0xEE}, 3},
      {" BVS BACK", {0x29, 0xEE}, 3},
      {" BPL BACK", {0x2A, 0xEE}, 3},
      {" BMI BACK", {0x2B, 0xEE}, 3},
      {" BGE BACK", {0x2C, 0xEE}, 3},
      {" BLT BACK", {0x2D, 0xEE}, 3},
      {" BGT BACK", {0x2E, 0xEE}, 3},
      {" BLE BACK", {0x2F, 0xEE}, 3},
      {" LEAX ,X", {0x30, 0x84}, 4},
      {" LEAY ,X", {0x31, 0x84}, 4},
      {" LEAS ,X", {0x32, 0x84}, 4},
      {" LEAU ,X", {0x33, 0x84}, 4},
      {" PSHS A,B,X", {0x34, 0x16}, 9},
      {" PULS A,B,X", {0x35, 0x16}, 9},
      {" PSHU A,B,X", {0x36, 0x16}, 9},
      {" PULU A,B,X", {0x37, 0x16}, 9},
      {" RTS", {0x39}, 5},
      {" ABX", {0x3A}, 3},
      {" RTI", {0x3B}, 15},
      {" CWAI #$5A", {0x3C, 0x5A}, 20},
      {" MUL", {0x3D}, 11},
      {" SWI", {0x3F}, 19},
      {" NEGA", {0x40}, 2},
      {" COMA", {0x43}, 2},
      {" LSRA", {0x44}, 2},
      {" RORA", {0x46}, 2},
      {" ASRA", {0x47}, 2},
      {" ASLA", {0x48}, 2},
      {" ROLA", {0x49}, 2},
      {" DECA", {0x4A}, 2},
      {" INCA", {0x4C}, 2},
      {" TSTA", {0x4D}, 2},
      {" CLRA", {0x4F}, 2},
      {" NEGB", {0x50}, 2},
      {" COMB", {0x53}, 2},
      {" LSRB", {0x54}, 2},
      {" RORB", {0x56}, 2},
      {" ASRB", {0x57}, 2},
      {" ASLB", {0x58}, 2},
      {" ROLB", {0x59}, 2},
      {" DECB", {0x5A}, 2},
      {" INCB", {0x5C}, 2},
      {" TSTB", {0x5D}, 2},
      {" CLRB", {0x5F}, 2},
      {" NEG ,X", {0x60, 0x84}, 6},
      {" COM ,X", {0x63, 0x84}, 6},
      {" LSR ,X", {0x64, 0x84}, 6},
      {" ROR ,X", {0x66, 0x84}, 6},
      {" ASR ,X", {0x67, 0x84}, 6},
      {" ASL ,X", {0x68, 0x84}, 6},
      {" ROL ,X", {0x69, 0x84}, 6},
      {" DEC ,X", {0x6A, 0x84}, 6},
      {" INC ,X", {0x6C, 0x84}, 6},
      {" TST ,X", {0x6D, 0x84}, 6},
      {" JMP ,X", {0x6E, 0x84}, 3},
      {" CLR ,X", {0x6F, 0x84}, 6},
      {" NEG BEXT", {0x70, 0x12, 0x34}, 7},
      {" COM BEXT", {0x73, 0x12, 0x34}, 7},
      {" LSR BEXT", {0x74, 0x12, 0x34}, 7},
      {" ROR BEXT", {0x76, 0x12, 0x34}, 7},
      {" ASR BEXT", {0x77, 0x12, 0x34}, 7},
      {" ASL BEXT", {0x78, 0x12, 0x34}, 7},
      {" ROL BEXT", {0x79, 0x12, 0x34}, 7},
      {" DEC BEXT", {0x7A, 0x12, 0x34}, 7},
      {" INC BEXT", {0x7C, 0x12, 0x34}, 7},
      {" TST BEXT", {0x7D, 0x12, 0x34}, 7},
      {" JMP BEXT", {0x7E, 0x12, 0x34}, 4},
      {" CLR BEXT", {0x7F, 0x12, 0x34}, 7},
      {" SUBA #$5A", {0x80, 0x5A}, 2},
      {" CMPA #$5A", {0x81, 0x5A}, 2},
      {" SBCA #$5A", {0x82, 0x5A}, 2},
      {" SUBD #BEXT", {0x83, 0x12, 0x34}, 4},
      {" ANDA #$5A", {0x84, 0x5A}, 2},
      {" BITA #$5A", {0x85, 0x5A}, 2},
      {" LDA #$5A", {0x86, 0x5A}, 2},
      {" EORA #$5A", {0x88, 0x5A}, 2},
      {" ADCA #$5A", {0x89, 0x5A}, 2},
      {" ORA #$5A", {0x8A, 0x5A}, 2},
      {" ADDA #$5A", {0x8B, 0x5A}, 2},
      {" CMPX #BEXT", {0x8C, 0x12, 0x34}, 4},
      {" BSR BACK", {0x8D, 0xEE}, 7},
      {" LDX #BEXT", {0x8E, 0x12, 0x34}, 3},
      {" SUBA BDP", {0x90, 0x40}, 4},
      {" CMPA BDP", {0x91, 0x40}, 4},
      {" SBCA BDP", {0x92, 0x40}, 4},
      {" SUBD BDP", {0x93, 0x40}, 6},
      {" ANDA BDP", {0x94, 0x40}, 4},
      {" BITA BDP", {0x95, 0x40}, 4},
      {" LDA BDP", {0x96, 0x40}, 4},
      {" STA BDP", {0x97, 0x40}, 4},
      {" EORA BDP", {0x98, 0x40}, 4},
      {" ADCA BDP", {0x99, 0x40}, 4},
      {" ORA BDP", {0x9A, 0x40}, 4},
      {" ADDA BDP", {0x9B, 0x40}, 4},
      {" CMPX BDP", {0x9C, 0x40}, 6},
      {" JSR BDP", {0x9D, 0x40}, 7},
      {" LDX BDP", {0x9E, 0x40}, 5},
      {" STX BDP", {0x9F, 0x40}, 5},
      {" SUBA ,X", {0xA0, 0x84}, 4},
      {" CMPA ,X", {0xA1, 0x84}, 4},
      {" SBCA ,X", {0xA2, 0x84}, 4},
      {" SUBD ,X", {0xA3, 0x84}, 6},
      {" ANDA ,X", {0xA4, 0x84}, 4},
      {" BITA ,X", {0xA5, 0x84}, 4},
      {" LDA ,X", {0xA6, 0x84}, 4},
      {" STA ,X", {0xA7, 0x84}, 4},
      {" EORA ,X", {0xA8, 0x84}, 4},
      {" ADCA ,X", {0xA9, 0x84}, 4},
      {" ORA ,X", {0xAA, 0x84}, 4},
      {" ADDA ,X", {0xAB, 0x84}, 4},
      {" CMPX ,X", {0xAC, 0x84}, 6},
      {" JSR ,X", {0xAD, 0x84}, 7},
      {" LDX ,X", {0xAE, 0x84}, 5},
      {" STX ,X", {0xAF, 0x84}, 5},
      {" SUBA BEXT", {0xB0, 0x12, 0x34}, 5},
      {" CMPA BEXT", {0xB1, 0x12, 0x34}, 5},
      {" SBCA BEXT", {0xB2, 0x12, 0x34}, 5},
      {" SUBD BEXT", {0xB3, 0x12, 0x34}, 7},
      {" ANDA BEXT", {0xB4, 0x12, 0x34}, 5},
      {" BITA BEXT", {0xB5, 0x12, 0x34}, 5},
      {" LDA BEXT", {0xB6, 0x12, 0x34}, 5},
      {" STA BEXT", {0xB7, 0x12, 0x34}, 5},
      {" EORA BEXT", {0xB8, 0x12, 0x34}, 5},
      {" ADCA BEXT", {0xB9, 0x12, 0x34}, 5},
      {" ORA BEXT", {0xBA, 0x12, 0x34}, 5},
      {" ADDA BEXT", {0xBB, 0x12, 0x34}, 5},
      {" CMPX BEXT", {0xBC, 0x12, 0x34}, 7},
      {" JSR BEXT", {0xBD, 0x12, 0x34}, 8},
      {" LDX BEXT", {0xBE, 0x12, 0x34}, 6},
      {" STX BEXT", {0xBF, 0x12, 0x34}, 6},
      {" SUBB #$5A", {0xC0, 0x5A}, 2},
      {" CMPB #$5A", {0xC1, 0x5A}, 2},
      {" SBCB #$5A", {0xC2, 0x5A}, 2},
      {" ADDD #BEXT", {0xC3, 0x12, 0x34}, 4},
      {" ANDB #$5A", {0xC4, 0x5A}, 2},
      {" BITB #$5A", {0xC5, 0x5A}, 2},
      {" LDB #$5A", {0xC6, 0x5A}, 2},
      {" EORB #$5A", {0xC8, 0x5A}, 2},
      {" ADCB #$5A", {0xC9, 0x5A}, 2},
      {" ORB #$5A", {0xCA, 0x5A}, 2},
      {" ADDB #$5A", {0xCB, 0x5A}, 2},
      {" LDD #BEXT", {0xCC, 0x12, 0x34}, 3},
      {" LDU #BEXT", {0xCE, 0x12, 0x34}, 3},
      {" SUBB BDP", {0xD0, 0x40}, 4},
      {" CMPB BDP", {0xD1, 0x40}, 4},
      {" SBCB BDP", {0xD2, 0x40}, 4},
      {" ADDD BDP", {0xD3, 0x40}, 6},
      {" ANDB BDP", {0xD4, 0x40}, 4},
      {" BITB BDP", {0xD5, 0x40}, 4},
      {" LDB BDP", {0xD6, 0x40}, 4},
      {" STB BDP", {0xD7, 0x40}, 4},
      {" EORB BDP", {0xD8, 0x40}, 4},
      {" ADCB BDP", {0xD9, 0x40}, 4},
      {" ORB BDP", {0xDA, 0x40}, 4},
      {" ADDB BDP", {0xDB, 0x40}, 4},
      {" LDD BDP", {0xDC, 0x40}, 5},
      {" STD BDP", {0xDD, 0x40}, 5},
      {" LDU BDP", {0xDE, 0x40}, 5},
      {" STU BDP", {0xDF, 0x40}, 5},
      {" SUBB ,X", {0xE0, 0x84}, 4},
      {" CMPB ,X", {0xE1, 0x84}, 4},
      {" SBCB ,X", {0xE2, 0x84}, 4},
      {" ADDD ,X", {0xE3, 0x84}, 6},
      {" ANDB ,X", {0xE4, 0x84}, 4},
      {" BITB ,X", {0xE5, 0x84}, 4},
      {" LDB ,X", {0xE6, 0x84}, 4},
      {" STB ,X", {0xE7, 0x84}, 4},
      {" EORB ,X", {0xE8, 0x84}, 4},
      {" ADCB ,X", {0xE9, 0x84}, 4},
      {" ORB ,X", {0xEA, 0x84}, 4},
      {" ADDB ,X", {0xEB, 0x84}, 4},
      {" LDD ,X", {0xEC, 0x84}, 5},
      {" STD ,X", {0xED, 0x84}, 5},
      {" LDU ,X", {0xEE, 0x84}, 5},
      {" STU ,X", {0xEF, 0x84}, 5},
      {" SUBB BEXT", {0xF0, 0x12, 0x34}, 5},
      {" CMPB BEXT", {0xF1, 0x12, 0x34}, 5},
      {" SBCB BEXT", {0xF2, 0x12, 0x34}, 5},
      {" ADDD BEXT", {0xF3, 0x12, 0x34}, 7},
      {" ANDB BEXT", {0xF4, 0x12, 0x34}, 5},
      {" BITB BEXT", {0xF5, 0x12, 0x34}, 5},
      {" LDB BEXT", {0xF6, 0x12, 0x34}, 5},
      {" STB BEXT", {0xF7, 0x12, 0x34}, 5},
      {" EORB BEXT", {0xF8, 0x12, 0x34}, 5},
      {" ADCB BEXT", {0xF9, 0x12, 0x34}, 5},
      {" ORB BEXT", {0xFA, 0x12, 0x34}, 5},
      {" ADDB BEXT", {0xFB, 0x12, 0x34}, 5},
      {" LDD BEXT", {0xFC, 0x12, 0x34}, 6},
      {" STD BEXT", {0xFD, 0x12, 0x34}, 6},
      {" LDU BEXT", {0xFE, 0x12, 0x34}, 6},
      {" STU BEXT", {0xFF, 0x12, 0x34}, 6},
      {" LBRN FNEAR", {0x10, 0x21, 0x00, 0x0C}, 5},
      {" LBHI FNEAR", {0x10, 0x22, 0x00, 0x0C}, 6},
      {" LBLS FNEAR", {0x10, 0x23, 0x00, 0x0C}, 6},
      {" LBCC FNEAR", {0x10, 0x24, 0x00, 0x0C}, 6},
      {" LBCS FNEAR", {0x10, 0x25, 0x00, 0x0C}, 6},
      {" LBNE FNEAR", {0x10, 0x26, 0x00, 0x0C}, 6},
      {" LBEQ FNEAR", {0x10, 0x27, 0x00, 0x0C}, 6},
      {" LBVC FNEAR", {0x10, 0x28, 0x00, 0x0C}, 6},
      {" LBVS FNEAR", {0x10, 0x29, 0x00, 0x0C}, 6},
      {" LBPL FNEAR", {0x10, 0x2A, 0x00, 0x0C}, 6},
      {" LBMI FNEAR", {0x10, 0x2B, 0x00, 0x0C}, 6},
      {" LBGE FNEAR", {0x10, 0x2C, 0x00, 0x0C}, 6},
      {" LBLT FNEAR", {0x10, 0x2D, 0x00, 0x0C}, 6},
      {" LBGT FNEAR", {0x10, 0x2E, 0x00, 0x0C}, 6},
      {" LBLE FNEAR", {0x10, 0x2F, 0x00, 0x0C}, 6},
      {" SWI2", {0x10, 0x3F}, 20},
      {" CMPD #BEXT", {0x10, 0x83, 0x12, 0x34}, 5},
      {" CMPY #BEXT", {0x10, 0x8C, 0x12, 0x34}, 5},
      {" LDY #BEXT", {0x10, 0x8E, 0x12, 0x34}, 4},
      {" CMPD BDP", {0x10, 0x93, 0x40}, 7},
      {" CMPY BDP", {0x10, 0x9C, 0x40}, 7},
      {" LDY BDP", {0x10, 0x9E, 0x40}, 6},
      {" STY BDP", {0x10, 0x9F, 0x40}, 6},
      {" CMPD ,X", {0x10, 0xA3, 0x84}, 7},
      {" CMPY ,X", {0x10, 0xAC, 0x84}, 7},
      {" LDY ,X", {0x10, 0xAE, 0x84}, 6},
      {" STY ,X", {0x10, 0xAF, 0x84}, 6},
      {" CMPD BEXT", {0x10, 0xB3, 0x12, 0x34}, 8},
      {" CMPY BEXT", {0x10, 0xBC, 0x12, 0x34}, 8},
      {" LDY BEXT", {0x10, 0xBE, 0x12, 0x34}, 7},
      {" STY BEXT", {0x10, 0xBF, 0x12, 0x34}, 7},
      {" LDS #BEXT", {0x10, 0xCE, 0x12, 0x34}, 4},
      {" LDS BDP", {0x10, 0xDE, 0x40}, 6},
      {" STS BDP", {0x10, 0xDF, 0x40}, 6},
      {" LDS ,X", {0x10, 0xEE, 0x84}, 6},
      {" STS ,X", {0x10, 0xEF, 0x84}, 6},
      {" LDS BEXT", {0x10, 0xFE, 0x12, 0x34}, 7},
      {" STS BEXT", {0x10, 0xFF, 0x12, 0x34}, 7},
      {" SWI3", {0x11, 0x3F}, 20},
      {" CMPU #BEXT", {0x11, 0x83, 0x12, 0x34}, 5},
      {" CMPS #BEXT", {0x11, 0x8C, 0x12, 0x34}, 5},
      {" CMPU BDP", {0x11, 0x93, 0x40}, 7},
      {" CMPS BDP", {0x11, 0x9C, 0x40}, 7},
      {" CMPU ,X", {0x11, 0xA3, 0x84}, 7},
      {" CMPS ,X", {0x11, 0xAC, 0x84}, 7},
      {" CMPU BEXT", {0x11, 0xB3, 0x12, 0x34}, 8},
      {" CMPS BEXT", {0x11, 0xBC, 0x12, 0x34}, 8},
  });
}

TEST(M6809Encoding, IndexedFormsAndTheirOffsetSizes) {
  // Zero, 5, 8 and 16-bit offsets by value; '<' and '>' force 8 and 16 bits;
  // a forward offset takes 16 bits; n,PCR is relative, n,PC is not; the
  // indirect forms have no 5-bit offset. What follows the operand is comment.
  ExpectCases({
      {" LDA ,X", {0xA6, 0x84}, 4},
      {" LDA ,Y", {0xA6, 0xA4}, 4},
      {" LDA ,U", {0xA6, 0xC4}, 4},
      {" LDA ,S", {0xA6, 0xE4}, 4},
      {" LDA 0,X", {0xA6, 0x84}, 4},
      {" LDA BZERO,Y", {0xA6, 0xA4}, 4},
      {" LDA FZERO,X", {0xA6, 0x89, 0x00, 0x00}, 8},
      {" LDA 1,Y", {0xA6, 0x21}, 5},
      {" LDA 15,U", {0xA6, 0x4F}, 5},
      {" LDA -16,S", {0xA6, 0x70}, 5},
      {" LDA -1,X", {0xA6, 0x1F}, 5},
      {" LDA BFIVE,X", {0xA6, 0x05}, 5},
      {" LDA 16,X", {0xA6, 0x88, 0x10}, 5},
      {" LDA -17,Y", {0xA6, 0xA8, 0xEF}, 5},
      {" LDA 127,U", {0xA6, 0xC8, 0x7F}, 5},
      {" LDA -128,S", {0xA6, 0xE8, 0x80}, 5},
      {" LDA <5,X", {0xA6, 0x88, 0x05}, 5},
      {" LDA <0,X", {0xA6, 0x88, 0x00}, 5},
      {" LDA <,S", {0xA6, 0xE8, 0x00}, 5},
      {" LDA <-1,X", {0xA6, 0x88, 0xFF}, 5},
      {" LDA 128,X", {0xA6, 0x89, 0x00, 0x80}, 8},
      {" LDA -129,Y", {0xA6, 0xA9, 0xFF, 0x7F}, 8},
      {" LDA $FFFF,X", {0xA6, 0x89, 0xFF, 0xFF}, 8},
      {" LDA 32767,U", {0xA6, 0xC9, 0x7F, 0xFF}, 8},
      {" LDA -32768,S", {0xA6, 0xE9, 0x80, 0x00}, 8},
      {" LDA >5,X", {0xA6, 0x89, 0x00, 0x05}, 8},
      {" LDA >,X", {0xA6, 0x89, 0x00, 0x00}, 8},
      {" LDA FFIVE,X", {0xA6, 0x89, 0x00, 0x05}, 8},
      {" LDA BBIG,S", {0xA6, 0xE9, 0x01, 0x2C}, 8},
      {" LDA A,X", {0xA6, 0x86}, 5},
      {" LDA B,Y", {0xA6, 0xA5}, 5},
      {" LDA D,U", {0xA6, 0xCB}, 8},
      {" LDA a,s", {0xA6, 0xE6}, 5},
      {" LDA d,x", {0xA6, 0x8B}, 8},
      {" LDA ,X+", {0xA6, 0x80}, 6},
      {" LDA ,Y++", {0xA6, 0xA1}, 7},
      {" LDA ,-U", {0xA6, 0xC2}, 6},
      {" LDA ,--S", {0xA6, 0xE3}, 7},
      {" lda ,x+", {0xA6, 0x80}, 6},
      {" LDA ,X+Y", {0xA6, 0x80}, 6},
      {" LDA A,X+", {0xA6, 0x86}, 5},
      {" LDA BACK,PCR", {0xA6, 0x8C, 0xED}, 5},
      {" LDA FNEAR,PCR", {0xA6, 0x8D, 0x00, 0x0C}, 9},
      {" LDA BFAR,PCR", {0xA6, 0x8D, 0xF7, 0xFC}, 9},
      {" LDA <BACK,PCR", {0xA6, 0x8C, 0xED}, 5},
      {" LDA >BACK,PCR", {0xA6, 0x8D, 0xFF, 0xEC}, 9},
      {" LDA <FNEAR,PCR", {0xA6, 0x8C, 0x0D}, 5},
      {" LDA *,PCR", {0xA6, 0x8C, 0xFD}, 5},
      {" LDA ,PCR", {0xA6, 0x8D, 0xEF, 0xFC}, 9},
      {" LDA 5,PC", {0xA6, 0x8C, 0x05}, 5},
      {" LDA $2000,PC", {0xA6, 0x8D, 0x20, 0x00}, 9},
      {" LDA ,PC", {0xA6, 0x8C, 0x00}, 5},
      {" LDA BACK,pcr", {0xA6, 0x8C, 0xED}, 5},
      {" LDA [,X]", {0xA6, 0x94}, 7},
      {" LDA [0,Y]", {0xA6, 0xB4}, 7},
      {" LDA [5,U]", {0xA6, 0xD8, 0x05}, 8},
      {" LDA [-1,S]", {0xA6, 0xF8, 0xFF}, 8},
      {" LDA [200,X]", {0xA6, 0x99, 0x00, 0xC8}, 11},
      {" LDA [FFIVE,X]", {0xA6, 0x99, 0x00, 0x05}, 11},
      {" LDA [<0,X]", {0xA6, 0x98, 0x00}, 8},
      {" LDA [>5,X]", {0xA6, 0x99, 0x00, 0x05}, 11},
      {" LDA [A,X]", {0xA6, 0x96}, 8},
      {" LDA [B,U]", {0xA6, 0xD5}, 8},
      {" LDA [D,S]", {0xA6, 0xFB}, 11},
      {" LDA [,X++]", {0xA6, 0x91}, 10},
      {" LDA [,--Y]", {0xA6, 0xB3}, 10},
      {" LDA [BACK,PCR]", {0xA6, 0x9C, 0xED}, 8},
      {" LDA [FNEAR,PCR]", {0xA6, 0x9D, 0x00, 0x0C}, 12},
      {" LDA [,PCR]", {0xA6, 0x9D, 0xEF, 0xFC}, 12},
      {" LDA [$1234]", {0xA6, 0x9F, 0x12, 0x34}, 9},
      {" LDA [BDP]", {0xA6, 0x9F, 0x00, 0x40}, 9},
      {" LDA [FEXT]", {0xA6, 0x9F, 0x23, 0x45}, 9},
      {" JMP [$FFFE]", {0x6E, 0x9F, 0xFF, 0xFE}, 8},
      {" JSR [,X]", {0xAD, 0x94}, 10},
      {" STA [$10]", {0xA7, 0x9F, 0x00, 0x10}, 9},
      {" LDY 5,X", {0x10, 0xAE, 0x05}, 7},
      {" LDY BACK,PCR", {0x10, 0xAE, 0x8C, 0xEC}, 7},
      {" CMPD [,S++]", {0x10, 0xA3, 0xF1}, 13},
      {" STS 200,Y", {0x10, 0xEF, 0xA9, 0x00, 0xC8}, 10},
      {" LDS [$1234]", {0x10, 0xEE, 0x9F, 0x12, 0x34}, 11},
      {" LDU -2,U", {0xEE, 0x5E}, 6},
      {" CMPU [B,X]", {0x11, 0xA3, 0x95}, 11},
      {" STD ,--U", {0xED, 0xC3}, 8},
      {" LEAX 1,X", {0x30, 0x01}, 5},
      {" LEAX -1,X", {0x30, 0x1F}, 5},
      {" LEAS -2,S", {0x32, 0x7E}, 5},
      {" LEAU D,U", {0x33, 0xCB}, 8},
      {" LEAY BACK,PCR", {0x31, 0x8C, 0xED}, 5},
      {" LEAX [,Y]", {0x30, 0xB4}, 7},
      {" LEAS ,S++", {0x32, 0xE1}, 7},
      {" JMP BACK,PCR", {0x6E, 0x8C, 0xED}, 4},
      {" JSR 3,X", {0xAD, 0x03}, 8},
      {" CLR ,X+", {0x6F, 0x80}, 8},
      {" INC 255,Y", {0x6C, 0xA9, 0x00, 0xFF}, 10},
      {" LDA 1 , X", {0x96, 0x01}, 4},
      {" LDA 5,X comment", {0xA6, 0x05}, 5},
      {" LDA [5,X] comment", {0xA6, 0x98, 0x05}, 8},
      {" LDA 5,X]", {0xA6, 0x05}, 5},
      {" LDA [5,X;]", {0xA6, 0x98, 0x05}, 8},
      // The character after the offset stands for the comma; LEA passes over '#'.
      {" LDA 5;X,Y", {0xA6, 0x05}, 5},
      {" LEAX #5,X", {0x30, 0x05}, 5},
      {" LEAY #BACK,PCR", {0x31, 0x8C, 0xED}, 5},
  });
}

TEST(M6809Encoding, DirectPageOrExtended) {
  // Direct when known in pass one and from 0 to $FF; '<' and '>' decide.
  // The read-modify-write group and JMP read "#n" as n.
  ExpectCases({
      {" LDA $10", {0x96, 0x10}, 4},
      {" LDA $FF", {0x96, 0xFF}, 4},
      {" LDA $100", {0xB6, 0x01, 0x00}, 5},
      {" LDA BDP", {0x96, 0x40}, 4},
      {" LDA FDP", {0xB6, 0x00, 0x40}, 5},
      {" LDA <$1234", {0x96, 0x34}, 4},
      {" LDA >$10", {0xB6, 0x00, 0x10}, 5},
      {" LDA <FDP", {0x96, 0x40}, 4},
      {" LDA >BDP", {0xB6, 0x00, 0x40}, 5},
      {" LDA <BEXT", {0x96, 0x34}, 4},
      {" STX $80", {0x9F, 0x80}, 5},
      {" JMP $20", {0x0E, 0x20}, 3},
      {" JSR FEXT", {0xBD, 0x23, 0x45}, 8},
      {" JSR BDP", {0x9D, 0x40}, 7},
      {" CLR $1234", {0x7F, 0x12, 0x34}, 7},
      {" LDY $30", {0x10, 0x9E, 0x30}, 6},
      {" CMPU $ABCD", {0x11, 0xB3, 0xAB, 0xCD}, 8},
      {" STS <BEXT", {0x10, 0xDF, 0x34}, 6},
      {" LDA 0", {0x96, 0x00}, 4},
      {" CLR #$20", {0x0F, 0x20}, 6},
      {" JMP #BEXT", {0x7E, 0x12, 0x34}, 4},
      {" NEG #FDP", {0x70, 0x00, 0x40}, 7},
      {" TST #$300", {0x7D, 0x03, 0x00}, 7},
  });
}

TEST(M6809Encoding, ImmediateEightAndSixteenBits) {
  ExpectCases({
      {" LDA #'A", {0x86, 0x41}, 2},
      {" LDD #'A", {0xCC, 0x00, 0x41}, 3},
      {" LDD #-1", {0xCC, 0xFF, 0xFF}, 3},
      {" LDA #-1", {0x86, 0xFF}, 2},
      {" LDA #$1FF", {0x86, 0xFF}, 2},
      {" LDX #$1FFFF", {0x8E, 0xFF, 0xFF}, 3},
      {" CMPX #BEXT", {0x8C, 0x12, 0x34}, 4},
      {" LDX #FEXT", {0x8E, 0x23, 0x45}, 3},
      {" LDY #FNEAR", {0x10, 0x8E, 0x10, 0x10}, 4},
      {" ORCC #$50", {0x1A, 0x50}, 3},
      {" ANDCC #$AF", {0x1C, 0xAF}, 3},
      {" CWAI #$EF", {0x3C, 0xEF}, 20},
      {" CMPS #$8000", {0x11, 0x8C, 0x80, 0x00}, 5},
      {" LDA #5,X", {0x86, 0x05}, 2},
      {" ADDB #%1010", {0xCB, 0x0A}, 2},
      {" SUBA #@17", {0x80, 0x0F}, 2},
      {" CMPA #'", {0x81, 0x00}, 2},
  });
}

TEST(M6809Encoding, ShortAndLongBranches) {
  // A long branch wraps round the 64K; its synonyms take their rows.
  ExpectCases({
      {" BRA BACK", {0x20, 0xEE}, 3},
      {" BEQ FNEAR", {0x27, 0x0E}, 3},
      {" BSR *", {0x8D, 0xFE}, 7},
      {" BNE *+2", {0x26, 0x00}, 3},
      {" BRA *+129", {0x20, 0x7F}, 3},
      {" BRA *-126", {0x20, 0x80}, 3},
      {" LBRA BFAR", {0x16, 0xF7, 0xFD}, 5},
      {" LBEQ FNEAR", {0x10, 0x27, 0x00, 0x0C}, 6},
      {" LBSR BACK", {0x17, 0xFF, 0xED}, 9},
      {" LBRN *", {0x10, 0x21, 0xFF, 0xFC}, 5},
      {" LBRA $9000", {0x16, 0x7F, 0xFD}, 5},
      {" BHS *", {0x24, 0xFE}, 3},
      {" BLO *", {0x25, 0xFE}, 3},
      {" LBHS *", {0x10, 0x24, 0xFF, 0xFC}, 6},
      {" LBLO *", {0x10, 0x25, 0xFF, 0xFC}, 6},
      {" LBCS FNEAR", {0x10, 0x25, 0x00, 0x0C}, 6},
      {" LBMI BACK", {0x10, 0x2B, 0xFF, 0xEC}, 6},
      // A branch passes over one '#', '<' or '>' before its target.
      {" BRA #BACK", {0x20, 0xEE}, 3},
      {" LBEQ <FNEAR", {0x10, 0x27, 0x00, 0x0C}, 6},
      {" LBSR >BACK", {0x17, 0xFF, 0xED}, 9},
  });
}

TEST(M6809Encoding, RegisterPairs) {
  ExpectCases({
      {" TFR D,X", {0x1F, 0x01}, 6},
      {" TFR X,Y", {0x1F, 0x12}, 6},
      {" EXG U,S", {0x1E, 0x34}, 8},
      {" TFR S,PC", {0x1F, 0x45}, 6},
      {" TFR PC,D", {0x1F, 0x50}, 6},
      {" TFR Y,U", {0x1F, 0x23}, 6},
      {" TFR A,B", {0x1F, 0x89}, 6},
      {" EXG B,CC", {0x1E, 0x9A}, 8},
      {" TFR CC,DP", {0x1F, 0xAB}, 6},
      {" TFR DP,A", {0x1F, 0xB8}, 6},
      {" exg a,b", {0x1E, 0x89}, 8},
      {" tfr x,d", {0x1F, 0x10}, 6},
      {" EXG D,D", {0x1E, 0x00}, 8},
      {" TFR A,B,C", {0x1F, 0x89}, 6},
      {" TFR A,B comment", {0x1F, 0x89}, 6},
  });
}

TEST(M6809Encoding, RegisterListsCountACycleForEachByte) {
  // A register listed twice is counted twice; S is the other stack of PSHU.
  ExpectCases({
      {" PSHS CC,A,B,DP,X,Y,U,PC", {0x34, 0xFF}, 17},
      {" PSHU CC,A,B,DP,X,Y,S,PC", {0x36, 0xFF}, 17},
      {" PULS PC,U,Y,X,DP,B,A,CC", {0x35, 0xFF}, 17},
      {" PULU pc,s", {0x37, 0xC0}, 9},
      {" PSHS D", {0x34, 0x06}, 7},
      {" PSHS A,B", {0x34, 0x06}, 7},
      {" PSHS X,X", {0x34, 0x10}, 9},
      {" PSHS U", {0x34, 0x40}, 7},
      {" PULS A,PC", {0x35, 0x82}, 8},
      {" PULS D,X,PC", {0x35, 0x96}, 11},
      {" PSHS A B", {0x34, 0x02}, 6},
      {" pshs cc,dp", {0x34, 0x09}, 7},
  });
}

TEST(M6809Encoding, PassingOverAHashWarns) {
  // The bytes are the freeware's (in the tables above); the warning is ours.
  for (std::string_view line : {" CLR #$20", " JMP #BEXT", " LEAX #5,X", " BRA #BACK", " LBSR #BACK"}) {
    Assembled assembled = AssembleCase(line);
    EXPECT_EQ(assembled.Errors, 0) << line;
    EXPECT_NE(assembled.Output.find("9: Warning --- '#' ignored\n" + ListedLine(assembled)),
              std::string::npos) << line << "\n" << assembled.Output;
  }
}

struct ErrorCase {
  std::string_view Line;
  std::vector<std::string_view> Messages;  // as the freeware prints them
};

TEST(M6809Encoding, WrongOperandsStopAfterPassOne) {
  const ErrorCase cases[] = {
      {" TFR A,X", {"Register Size Mismatch"}},
      {" EXG X,A", {"Register Size Mismatch"}},
      {" TFR A,Q", {"Register Name Required"}},
      {" TFR A", {"Missing ,"}},
      {" TFR ,B", {"Register Name Required"}},
      {" TFR A, B", {"Register Name Required"}},
      {" TFR a,pcr", {"PCR illegal here"}},
      {" TFR CCR,A", {"Register Name Required"}},
      {" TFR Cc,A", {"Register Name Required"}},
      {" PSHS Q", {"Illegal Register Name"}},
      {" PSHS", {"Register List Required"}},
      {" PSHS A,,B", {"Illegal Register Name"}},
      {" PSHS A,", {"Illegal Register Name"}},
      {" PSHS #$FF", {"Illegal Register Name"}},
      {" PULS DPR", {"Illegal Register Name"}},
      {" LDA [,X+]", {"No Auto Inc/Dec by 1 for Indirect"}},
      {" LDA [,-X]", {"No Auto Inc/Dec by 1 for Indirect"}},
      {" LDA ,X+++", {"Auto Inc/Dec by 1 or 2 only"}},
      {" LDA [$1234", {"Missing ']'"}},
      {" LDA [1,X", {"Missing ']'"}},
      {" LDA [,X++Q", {"Missing ']'"}},
      {" LDA [$10 ]", {"Missing ']'"}},
      {" STA #1", {"Immediate Addressing Illegal"}},
      {" STD #1", {"Immediate Addressing Illegal"}},
      {" JSR #1", {"Immediate Addressing Illegal"}},
      {" LEAX #1", {"Illegal Register for Indexed"}},
      {" LEAX $10", {"Indexed Addressing Required"}},
      {" LEAX [$10]", {"Indexed Addressing Required"}},
      {" LDA 5,Q", {"Illegal Register for Indexed"}},
      {" LDA ,", {"Illegal Register for Indexed"}},
      {" LDA A,PCR", {"Illegal Register for Indexed"}},
      {" LDA ,PCR+", {"Auto Inc/Dec Illegal on PC"}},
      {" LDA ,-PC", {"Auto Inc/Dec Illegal on PC"}},
      {" LDA 1,X+", {"Offset must be Zero"}},
      {" LDA 5,-X", {"Offset must be Zero"}},
      {" LDA ,--X+", {"Can't do both!"}},
      {" LDA 5,XY", {"Illegal Register for Indexed"}},
      {" LDA 5,Pc", {"Illegal Register for Indexed"}},
      {" LDA 5,xY", {"Illegal Register for Indexed"}},
      {" LDA 5,X)", {"Illegal Register for Indexed"}},
      {" LDA ,W", {"Illegal Register for Indexed"}},
      {" TFR A,UNDEF", {"Register Name Required"}},
      {" XYZ 1", {"Unrecognized Mnemonic"}},
      {" ANDCC $10", {"Immediate Operand Required"}},
      {" CWAI", {"Immediate Operand Required"}},
      // A missing ']' is reported first, then what else is wrong.
      {" LDA [,Q", {"Missing ']'", "Illegal Register for Indexed"}},
      {" LDA [5,X+", {"Missing ']'", "Offset must be Zero"}},
  };
  for (const ErrorCase& test : cases) {
    Assembled assembled = AssembleCase(test.Line);
    std::string messages;
    for (std::string_view message : test.Messages) messages += "9: " + std::string(message) + "\n";
    EXPECT_EQ(assembled.Errors, static_cast<int>(test.Messages.size())) << test.Line;
    EXPECT_EQ(assembled.Output, messages) << test.Line;
    EXPECT_TRUE(assembled.Records.empty()) << test.Line;
  }
}

struct ListedErrorCase {
  std::string_view Line;
  std::string_view Message;
  std::string_view Listed;  // the bytes in the listing's columns
};

TEST(M6809Encoding, PassTwoErrorsStandInTheListing) {
  // An out-of-range branch lists as a branch to itself; an unknown symbol as 0.
  const ListedErrorCase cases[] = {
      {" BRA $2000", "Branch out of Range", "20 fe"},
      {" BRA *+130", "Branch out of Range", "20 fe"},
      {" BRA *-127", "Branch out of Range", "20 fe"},
      {" LDA UNDEF,X", "symbol Undefined on pass 2", "a6 89 00 00"},
      {" LBRA UNDEF", "symbol Undefined on pass 2", "16 ef fd"},
      {" LDA [UNDEF]", "symbol Undefined on pass 2", "a6 9f 00 00"},
      {" LDX #UNDEF", "symbol Undefined on pass 2", "8e 00 00"},
  };
  for (const ListedErrorCase& test : cases) {
    Assembled assembled = AssembleCase(test.Line);
    EXPECT_EQ(assembled.Errors, 1) << test.Line;
    std::string message = "9: " + std::string(test.Message) + "\n";
    EXPECT_NE(assembled.Output.find(message + ListedLine(assembled)), std::string::npos)
        << test.Line << "\n" << assembled.Output;
    EXPECT_EQ(ListedLine(assembled).substr(10, test.Listed.size()), test.Listed) << test.Line;
    EXPECT_TRUE(assembled.Records.empty()) << test.Line;
  }
}

}  // namespace
