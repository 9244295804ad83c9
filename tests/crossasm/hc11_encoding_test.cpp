// The 68HC11's encodings through the whole assembler: a table of lines and the
// bytes the reference manual gives for them, mode by mode and page by page,
// then every row of the opcode map reached by the operand form of its mode.
#include <gtest/gtest.h>

#include "crossasm/hc11.h"
#include "m68xx/hc11_opcodes.h"
#include "tests/crossasm/harness.h"

namespace {

using crossasm::Hc11Family;
using crossasm_test::AssembleLine;
using crossasm_test::BytesAt;
using crossasm_test::ExpectEncodings;

// Labels for the branches and the direct/extended choice: LOW on page zero, HIGH
// above it, FWD and FWDREG defined after their use on the tested line.
const crossasm_test::Context kContext = {"LOW equ $40\nHIGH equ $1234\n",
                                         " org $2000\nFWD equ $20\nFWDREG equ $1023\n"};

// The freeware cuts an address past $FF on a direct-only form to its low byte, in silence.
constexpr std::string_view kCut = "Direct Address Truncated";

TEST(Hc11Encoding, InherentOnEveryPage) {
  ExpectEncodings(Hc11Family(), {
      {" nop", {0x01}}, {" idiv", {0x02}}, {" FDIV", {0x03}}, {" lsrd", {0x04}},
      {" asld", {0x05}}, {" lsld", {0x05}}, {" tap", {0x06}}, {" tpa", {0x07}},
      {" inx", {0x08}}, {" dex", {0x09}}, {" clv", {0x0A}}, {" sev", {0x0B}},
      {" clc", {0x0C}}, {" sec", {0x0D}}, {" cli", {0x0E}}, {" sei", {0x0F}},
      {" sba", {0x10}}, {" cba", {0x11}}, {" tab", {0x16}}, {" tba", {0x17}},
      {" daa", {0x19}}, {" aba", {0x1B}}, {" tsx", {0x30}}, {" ins", {0x31}},
      {" pula", {0x32}}, {" pulb", {0x33}}, {" des", {0x34}}, {" txs", {0x35}},
      {" psha", {0x36}}, {" pshb", {0x37}}, {" pulx", {0x38}}, {" rts", {0x39}},
      {" abx", {0x3A}}, {" rti", {0x3B}}, {" pshx", {0x3C}}, {" mul", {0x3D}},
      {" wai", {0x3E}}, {" swi", {0x3F}}, {" nega", {0x40}}, {" lsla", {0x48}},
      {" clrb", {0x5F}}, {" tstb", {0x5D}}, {" xgdx", {0x8F}}, {" stop", {0xCF}},
      {" iny", {0x18, 0x08}}, {" dey", {0x18, 0x09}}, {" tsy", {0x18, 0x30}},
      {" tys", {0x18, 0x35}}, {" puly", {0x18, 0x38}}, {" aby", {0x18, 0x3A}},
      {" pshy", {0x18, 0x3C}}, {" xgdy", {0x18, 0x8F}},
      {" nop ignored words after it", {0x01}},
  });
}

TEST(Hc11Encoding, ImmediateEightAndSixteenBits) {
  ExpectEncodings(Hc11Family(), {
      {" ldaa #$12", {0x86, 0x12}}, {" LDAB #'A", {0xC6, 0x41}},
      {" adda #%1010", {0x8B, 0x0A}}, {" anda #@17", {0x84, 0x0F}},
      {" cmpb #-1", {0xC1, 0xFF}}, {" ldaa #$1234", {0x86, 0x34}},
      {" ldd #$1234", {0xCC, 0x12, 0x34}}, {" ldx #HIGH", {0xCE, 0x12, 0x34}},
      {" lds #$FF", {0x8E, 0x00, 0xFF}}, {" subd #1", {0x83, 0x00, 0x01}},
      {" addd #FWD", {0xC3, 0x00, 0x20}}, {" cpx #2", {0x8C, 0x00, 0x02}},
      {" ldy #$1234", {0x18, 0xCE, 0x12, 0x34}}, {" cpy #3", {0x18, 0x8C, 0x00, 0x03}},
      {" cpd #4", {0x1A, 0x83, 0x00, 0x04}},
  }, kContext);
}

TEST(Hc11Encoding, DirectOrExtendedAsTheFreewareChooses) {
  ExpectEncodings(Hc11Family(), {
      {" staa $ee", {0x97, 0xEE}}, {" staa LOW", {0x97, 0x40}},
      {" staa $1234", {0xB7, 0x12, 0x34}}, {" staa HIGH", {0xB7, 0x12, 0x34}},
      {" staa $0100", {0xB7, 0x01, 0x00}}, {" staa $00ff", {0x97, 0xFF}},
      // Not yet defined in pass one: extended in both passes.
      {" staa FWD", {0xB7, 0x00, 0x20}},
      {" staa <$12", {0x97, 0x12}}, {" staa <FWD", {0x97, 0x20}},
      {" staa >$12", {0xB7, 0x00, 0x12}}, {" ldd >LOW", {0xFC, 0x00, 0x40}},
      // One size operator only, as the freeware reads them: the second is no term.
      {" staa <<$12", {0x97, 0x00}}, {" staa ><$12", {0xB7, 0x00, 0x00}},
      // No direct form: extended even for a page-zero address.
      {" clr $10", {0x7F, 0x00, 0x10}}, {" jmp $10", {0x7E, 0x00, 0x10}},
      {" lsl <$10", {0x78, 0x00, 0x10}},
      {" ldd $10", {0xDC, 0x10}}, {" std $10", {0xDD, 0x10}}, {" jsr $10", {0x9D, 0x10}},
      {" ldy $10", {0x18, 0xDE, 0x10}}, {" sty $1234", {0x18, 0xFF, 0x12, 0x34}},
      {" cpd $10", {0x1A, 0x93, 0x10}}, {" cpd $1234", {0x1A, 0xB3, 0x12, 0x34}},
      {" cpy $10", {0x18, 0x9C, 0x10}}, {" lds $10", {0x9E, 0x10}},
      {" sts $1234", {0xBF, 0x12, 0x34}}, {" stx $10", {0xDF, 0x10}},
      {" lda $10", {0x96, 0x10}}, {" stb $1234", {0xF7, 0x12, 0x34}},
  }, kContext);
}

TEST(Hc11Encoding, IndexedOnXAndY) {
  ExpectEncodings(Hc11Family(), {
      {" ldaa 0,x", {0xA6, 0x00}}, {" ldaa ,X", {0xA6, 0x00}}, {" ldaa $ff,x", {0xA6, 0xFF}},
      {" ldaa 5,y", {0x18, 0xA6, 0x05}}, {" ldaa ,Y", {0x18, 0xA6, 0x00}},
      {" staa LOW,x", {0xA7, 0x40}}, {" staa FWD,y", {0x18, 0xA7, 0x20}},
      {" inc 1,x", {0x6C, 0x01}}, {" inc 1,y", {0x18, 0x6C, 0x01}},
      {" jmp 0,x", {0x6E, 0x00}}, {" jmp 0,y", {0x18, 0x6E, 0x00}},
      {" jsr 2,x", {0xAD, 0x02}}, {" jsr 2,y", {0x18, 0xAD, 0x02}},
      {" ldd 2,x", {0xEC, 0x02}}, {" ldd 2,y", {0x18, 0xEC, 0x02}},
      {" ldx 2,x", {0xEE, 0x02}}, {" ldx 2,y", {0xCD, 0xEE, 0x02}},
      {" stx 2,y", {0xCD, 0xEF, 0x02}}, {" ldy 2,x", {0x1A, 0xEE, 0x02}},
      {" sty 2,x", {0x1A, 0xEF, 0x02}}, {" ldy 2,y", {0x18, 0xEE, 0x02}},
      {" cpd 2,x", {0x1A, 0xA3, 0x02}}, {" cpd 2,y", {0xCD, 0xA3, 0x02}},
      {" cpx 2,y", {0xCD, 0xAC, 0x02}}, {" cpy 2,x", {0x1A, 0xAC, 0x02}},
      {" cpy 2,y", {0x18, 0xAC, 0x02}}, {" subd 2,y", {0x18, 0xA3, 0x02}},
      // The 6809's names for the compares, as the freeware takes them.
      {" cmpx 2,y", {0xCD, 0xAC, 0x02}}, {" CMPY 2,x", {0x1A, 0xAC, 0x02}},
      {" cmpd 2,y", {0xCD, 0xA3, 0x02}},
  }, kContext);
}

TEST(Hc11Encoding, RelativeBranches) {
  ExpectEncodings(Hc11Family(), {
      {" bra *", {0x20, 0xFE}}, {" bra *+2", {0x20, 0x00}}, {" bne *+129", {0x26, 0x7F}},
      {" beq *-126", {0x27, 0x80}}, {" bhs *", {0x24, 0xFE}}, {" blo *", {0x25, 0xFE}},
      {" bsr *", {0x8D, 0xFE}}, {" brn *", {0x21, 0xFE}}, {" ble *", {0x2F, 0xFE}},
  });
}

TEST(Hc11Encoding, BitInstructionsWithBlanksAsTheFreewareWritesThem) {
  ExpectEncodings(Hc11Family(), {
      {" bset $10 $01", {0x14, 0x10, 0x01}}, {" bclr LOW $80", {0x15, 0x40, 0x80}},
      {" bset 0,x $01", {0x1C, 0x00, 0x01}}, {" bclr 3,X $02", {0x1D, 0x03, 0x02}},
      {" bset 0,y $01", {0x18, 0x1C, 0x00, 0x01}}, {" bclr 3,Y $02", {0x18, 0x1D, 0x03, 0x02}},
      {" brset $10 $01 *", {0x12, 0x10, 0x01, 0xFC}},
      {" brclr $10 $01 *+4", {0x13, 0x10, 0x01, 0x00}},
      {" brset 0,x $80 *", {0x1E, 0x00, 0x80, 0xFC}},
      {" brclr 0,x $80 *", {0x1F, 0x00, 0x80, 0xFC}},
      {" brset 5,y $80 *", {0x18, 0x1E, 0x05, 0x80, 0xFB}},
      {" brclr 5,y $80 *", {0x18, 0x1F, 0x05, 0x80, 0xFB}},
      {"\tbset\t$10\t$01\tcomment", {0x14, 0x10, 0x01}},
      // A register of the $1000 block with no ,X: the direct address of its low byte.
      {" bset $1004 $01", {0x14, 0x04, 0x01}, kCut}, {" bclr HIGH $02", {0x15, 0x34, 0x02}, kCut},
      {" brclr $1023 $80 *", {0x13, 0x23, 0x80, 0xFC}, kCut}, {" bset -1 $01", {0x14, 0xFF, 0x01}, kCut},
      {" brset FWDREG $01 *", {0x12, 0x23, 0x01, 0xFC}, kCut},  // known in pass two only
      // An offset past $FF, as on the other indexed forms.
      {" bset $100,x $01", {0x1C, 0x00, 0x01}, "Value Truncated"},
      {" brclr $1004,y $01 *", {0x18, 0x1F, 0x04, 0x01, 0xFB}, "Value Truncated"},
  }, kContext);
  for (std::string_view line : {" bset $ff $01", " brset 0 $01 *", " bclr $ff,x $01", " bclr 0,y $01"})
    EXPECT_EQ(AssembleLine(Hc11Family(), line).Output, "") << line;
}

TEST(Hc11Encoding, BitInstructionsWithCommasAndHash) {
  ExpectEncodings(Hc11Family(), {
      {" bset 0,x,#$01", {0x1C, 0x00, 0x01}}, {" bclr $10,#$02", {0x15, 0x10, 0x02}},
      {" bset $10 #$01", {0x14, 0x10, 0x01}}, {" bset 4,y,#%100", {0x18, 0x1C, 0x04, 0x04}},
      {" brclr 0,x,#$01,*", {0x1F, 0x00, 0x01, 0xFC}},
      {" brset $10,#$01,*", {0x12, 0x10, 0x01, 0xFC}},
      {" brset 1,y,#$40,*", {0x18, 0x1E, 0x01, 0x40, 0xFB}},
  }, kContext);
}

// Every row of the map is reached by the operand form of its mode.
TEST(Hc11Encoding, EveryOpcodeOfTheMap) {
  using m68xx::Mode;
  for (const m68xx::Opcode& row : m68xx::Hc11Opcodes()) {
    std::string operand;
    std::vector<uint8_t> tail;
    switch (row.AddressMode) {
      case Mode::Inherent: break;
      case Mode::Immediate8: operand = "#$12"; tail = {0x12}; break;
      case Mode::Immediate16: operand = "#$1234"; tail = {0x12, 0x34}; break;
      case Mode::Direct: operand = "$12"; tail = {0x12}; break;
      case Mode::Extended: operand = "$1234"; tail = {0x12, 0x34}; break;
      case Mode::IndexedX: operand = "$12,x"; tail = {0x12}; break;
      case Mode::IndexedY: operand = "$12,y"; tail = {0x12}; break;
      case Mode::Relative8: operand = "*"; tail = {0xFE}; break;
      case Mode::BitDirect: operand = "$12 $34"; tail = {0x12, 0x34}; break;
      case Mode::BitIndexedX: operand = "$12,x $34"; tail = {0x12, 0x34}; break;
      case Mode::BitIndexedY: operand = "$12,y $34"; tail = {0x12, 0x34}; break;
      case Mode::BitBranchDirect: operand = "$12 $34 *"; tail = {0x12, 0x34, 0xFC}; break;
      case Mode::BitBranchIndexedX: operand = "$12,x $34 *"; tail = {0x12, 0x34, 0xFC}; break;
      case Mode::BitBranchIndexedY: operand = "$12,y $34 *"; tail = {0x12, 0x34, 0xFB}; break;
      default: ADD_FAILURE() << row.Mnemonic << " has a mode the 68HC11 lacks";
    }
    std::vector<uint8_t> want;
    if (row.Prebyte) want.push_back(row.Prebyte);
    want.push_back(row.Code);
    want.insert(want.end(), tail.begin(), tail.end());
    std::string line = " " + std::string(row.Mnemonic) + " " + operand;
    EXPECT_EQ(BytesAt(AssembleLine(Hc11Family(), line), 0x1000), want) << line;
  }
}

}  // namespace

namespace {

// The freeware passes over a '#' on branches, bit instructions and the
// instructions without a direct form; here with a warning. Where a direct
// form exists, '#' is an error as there.
TEST(Hc11Encoding, HashWhereNoImmediateFormExists) {
  ExpectEncodings(Hc11Family(), {
      {" jmp #$12", {0x7E, 0x00, 0x12}}, {" clr #$12", {0x7F, 0x00, 0x12}},
      {" tst #$12,x", {0x6D, 0x12}}, {" bra #*", {0x20, 0xFE}},
      {" bset #$12 $01", {0x14, 0x12, 0x01}},
  });
  EXPECT_NE(AssembleLine(Hc11Family(), " jmp #$12").Output.find("2: Warning --- '#' ignored\n"),
            std::string::npos);
  for (std::string_view line : {" jsr #$12", " staa #$12", " std #1", " sty #1"}) {
    crossasm_test::Assembled assembled = AssembleLine(Hc11Family(), line);
    EXPECT_EQ(assembled.Output, "2: Immediate Addressing Illegal\n") << line;
    EXPECT_EQ(assembled.Errors, 1) << line;
  }
}

}  // namespace

namespace {

// Names that are also register names are ordinary symbols; only ",X" and ",Y"
// after an offset name the index registers.
// The freeware tells X from Y by the character after the operand's first
// comma, even when that comma is a "'," constant: "',,Y" is X with offset ','.
TEST(Hc11Encoding, TheOperandsFirstCommaTellsXFromY) {
  ExpectEncodings(Hc11Family(), {
      {" ldab ',,Y", {0xE6, 0x2C}}, {" ldy ',,Y", {0x1A, 0xEE, 0x2C}}, {" cpd ',,y", {0x1A, 0xA3, 0x2C}},
      {" bset ',,Y 1", {0x1C, 0x2C, 0x01}}, {" brset ',,Y 1 *", {0x1E, 0x2C, 0x01, 0xFC}},
      {" ldab 5,Y,X", {0x18, 0xE6, 0x05}}, {" ldab 5,XY", {0xE6, 0x05}}, {" ldab ' ,Y", {0xD6, 0x20}},
  });
}

TEST(Hc11Encoding, SymbolsNamedLikeRegisters) {
  ExpectEncodings(Hc11Family(), {
      {" stx SP", {0xDF, 0x40}}, {" ldd PC", {0xDC, 0x42}}, {" ldaa A", {0x96, 0x44}},
      {" ldab B,x", {0xE6, 0x46}}, {" ldaa X,X", {0xA6, 0x48}}, {" ldaa Y,Y", {0x18, 0xA6, 0x4A}},
      {" ldx #D", {0xCE, 0x00, 0x4C}}, {" bset X,y $01", {0x18, 0x1C, 0x48, 0x01}},
  }, {"SP equ $40\nPC equ $42\nA equ $44\nB equ $46\nX equ $48\nY equ $4A\nD equ $4C\n", ""});
}

}  // namespace
