// The 6805's encodings through the whole assembler: every opcode of the map
// (each bit of the bit instructions) reached by a line in the operand form of
// its mode, the three sizes of indexed addressing and the direct or extended
// choice as the freeware makes them, and the messages of its own forms. The
// bytes are the freeware's for the same lines.
#include <gtest/gtest.h>

#include "crossasm/m6805.h"
#include "tests/crossasm/harness.h"

namespace {

using crossasm::M6805Family;
using crossasm_test::AssembleLine;
using crossasm_test::EncodingCase;
using crossasm_test::ExpectEncodings;

// zp on page zero and far above it, both known before the tested line; fwdzp
// and fwdfar defined after it.
const crossasm_test::Context kContext = {"zp EQU $40\nfar EQU $1234\n",
                                         " org $2000\nfwdzp EQU $41\nfwdfar EQU $5678\n"};

// The freeware cuts an address past $FF on a direct-only form to its low byte, in silence.
constexpr std::string_view kCut = "Direct Address Truncated";

// The bit number is doubled into the opcode and the low bit picks the operation: BRSET n is 2n and
// BRCLR n is 2n + 1, while BSET and BCLR add $10 to these. BRSET 5 is thus $0A and BCLR 3 is $17.
// The branching forms are three bytes long, so *+130 gives 127, *-125 gives -128 and *+3 gives 0.
// An address past a byte is cut with a warning even where '<' asks for the cut.
TEST(M6805Encoding, BitInstructionsPutTheBitInTheOpcode) {
  ExpectEncodings(M6805Family(), {
      {" brset 0,zp,*", {0x00, 0x40, 0xFD}}, {" BRSET 1,$FF,*+130", {0x02, 0xFF, 0x7F}},
      {" BRSET 2,fwdzp,*-125", {0x04, 0x41, 0x80}}, {" brset 3,0,*+3", {0x06, 0x00, 0x00}},
      {" BRSET 4,zp,*", {0x08, 0x40, 0xFD}}, {" BRSET 5,$FF,*+130", {0x0A, 0xFF, 0x7F}},
      {" brset 6,fwdzp,*-125", {0x0C, 0x41, 0x80}}, {" BRSET 7,0,*+3", {0x0E, 0x00, 0x00}},
      {" BRCLR 0,zp,*", {0x01, 0x40, 0xFD}}, {" brclr 1,$FF,*+130", {0x03, 0xFF, 0x7F}},
      {" BRCLR 2,fwdzp,*-125", {0x05, 0x41, 0x80}}, {" BRCLR 3,0,*+3", {0x07, 0x00, 0x00}},
      {" brclr 4,zp,*", {0x09, 0x40, 0xFD}}, {" BRCLR 5,$FF,*+130", {0x0B, 0xFF, 0x7F}},
      {" BRCLR 6,fwdzp,*-125", {0x0D, 0x41, 0x80}}, {" brclr 7,0,*+3", {0x0F, 0x00, 0x00}},
      {" bset 0,zp", {0x10, 0x40}}, {" BSET 1,$FF", {0x12, 0xFF}}, {" BSET 2,fwdzp", {0x14, 0x41}},
      {" bset 3,<far", {0x16, 0x34}, kCut}, {" BSET 4,zp", {0x18, 0x40}}, {" BSET 5,$FF", {0x1A, 0xFF}},
      {" bset 6,fwdzp", {0x1C, 0x41}}, {" BSET 7,<far", {0x1E, 0x34}, kCut}, {" BCLR 0,zp", {0x11, 0x40}},
      {" bclr 1,$FF", {0x13, 0xFF}}, {" BCLR 2,fwdzp", {0x15, 0x41}},
      {" BCLR 3,<far", {0x17, 0x34}, kCut}, {" bclr 4,zp", {0x19, 0x40}}, {" BCLR 5,$FF", {0x1B, 0xFF}},
      {" BCLR 6,fwdzp", {0x1D, 0x41}}, {" bclr 7,<far", {0x1F, 0x34}, kCut},
  }, kContext);
}

// The accumulator's instructions fill the $40 row and the same ones for X the $50 row, so DECA is
// $4A and DECX is $5A. Branches count from the end of their two bytes: * gives $FE, *+129 gives
// $7F, *-126 gives $80 and *+2 gives $00. BSR is encoded in the same way, with its opcode away
// from the branch row.
TEST(M6805Encoding, InherentAndRelative) {
  ExpectEncodings(M6805Family(), {
      {" nega", {0x40}}, {" COMA", {0x43}}, {" LSRA", {0x44}}, {" rora", {0x46}}, {" ASRA", {0x47}},
      {" ASLA", {0x48}}, {" rola", {0x49}}, {" DECA", {0x4A}}, {" INCA", {0x4C}}, {" tsta", {0x4D}},
      {" CLRA", {0x4F}}, {" MUL", {0x42}}, {" negx", {0x50}}, {" COMX", {0x53}}, {" LSRX", {0x54}},
      {" rorx", {0x56}}, {" ASRX", {0x57}}, {" ASLX", {0x58}}, {" rolx", {0x59}}, {" DECX", {0x5A}},
      {" INCX", {0x5C}}, {" tstx", {0x5D}}, {" CLRX", {0x5F}}, {" RTI", {0x80}}, {" rts", {0x81}},
      {" SWI", {0x83}}, {" STOP", {0x8E}}, {" wait", {0x8F}}, {" TAX", {0x97}}, {" CLC", {0x98}},
      {" sec", {0x99}}, {" CLI", {0x9A}}, {" SEI", {0x9B}}, {" rsp", {0x9C}}, {" NOP", {0x9D}},
      {" TXA", {0x9F}},
      {" bra *", {0x20, 0xFE}}, {" BRN *+129", {0x21, 0x7F}}, {" BHI *-126", {0x22, 0x80}},
      {" bls *+2", {0x23, 0x00}}, {" BCC *", {0x24, 0xFE}}, {" BCS *+129", {0x25, 0x7F}},
      {" bne *-126", {0x26, 0x80}}, {" BEQ *+2", {0x27, 0x00}}, {" BHCC *", {0x28, 0xFE}},
      {" bhcs *+129", {0x29, 0x7F}}, {" BPL *-126", {0x2A, 0x80}}, {" BMI *+2", {0x2B, 0x00}},
      {" bmc *", {0x2C, 0xFE}}, {" BMS *+129", {0x2D, 0x7F}}, {" BIL *-126", {0x2E, 0x80}},
      {" bih *+2", {0x2F, 0x00}}, {" BSR *", {0xAD, 0xFE}},
  }, kContext);
}

// The register instructions step by $10 from immediate to direct to extended, as SUB does with
// $A0, $B0 and $C0. The read-modify-write ones, such as NEG and CLR, have only the direct row at
// $30 here. X is one byte wide, so LDX #255 takes a single operand byte, unlike the 6800's LDX.
// JMP and JSR have direct forms too, so JMP 0 is two bytes.
TEST(M6805Encoding, ImmediateDirectAndExtended) {
  ExpectEncodings(M6805Family(), {
      {" sub #$12", {0xA0, 0x12}}, {" CMP #'A", {0xA1, 0x41}}, {" SBC #%10100101", {0xA2, 0xA5}},
      {" cpx #@177", {0xA3, 0x7F}}, {" AND #-2", {0xA4, 0xFE}}, {" BIT #255", {0xA5, 0xFF}},
      {" lda #$12", {0xA6, 0x12}}, {" EOR #'A", {0xA8, 0x41}}, {" ADC #%10100101", {0xA9, 0xA5}},
      {" ora #@177", {0xAA, 0x7F}}, {" ADD #-2", {0xAB, 0xFE}}, {" LDX #255", {0xAE, 0xFF}},
      {" neg zp", {0x30, 0x40}}, {" COM $FF", {0x33, 0xFF}}, {" LSR <far", {0x34, 0x34}},
      {" ror 0", {0x36, 0x00}}, {" ASR zp", {0x37, 0x40}}, {" ASL $FF", {0x38, 0xFF}},
      {" rol <far", {0x39, 0x34}}, {" DEC 0", {0x3A, 0x00}}, {" INC zp", {0x3C, 0x40}},
      {" tst $FF", {0x3D, 0xFF}}, {" CLR <far", {0x3F, 0x34}}, {" SUB 0", {0xB0, 0x00}},
      {" cmp zp", {0xB1, 0x40}}, {" SBC $FF", {0xB2, 0xFF}}, {" CPX <far", {0xB3, 0x34}},
      {" and 0", {0xB4, 0x00}}, {" BIT zp", {0xB5, 0x40}}, {" LDA $FF", {0xB6, 0xFF}},
      {" sta <far", {0xB7, 0x34}}, {" EOR 0", {0xB8, 0x00}}, {" ADC zp", {0xB9, 0x40}},
      {" ora $FF", {0xBA, 0xFF}}, {" ADD <far", {0xBB, 0x34}}, {" JMP 0", {0xBC, 0x00}},
      {" jsr zp", {0xBD, 0x40}}, {" LDX $FF", {0xBE, 0xFF}}, {" STX <far", {0xBF, 0x34}},
      {" sub far", {0xC0, 0x12, 0x34}}, {" CMP $0100", {0xC1, 0x01, 0x00}},
      {" SBC >zp", {0xC2, 0x00, 0x40}}, {" cpx fwdzp", {0xC3, 0x00, 0x41}},
      {" AND fwdfar", {0xC4, 0x56, 0x78}}, {" BIT far", {0xC5, 0x12, 0x34}},
      {" lda $0100", {0xC6, 0x01, 0x00}}, {" STA >zp", {0xC7, 0x00, 0x40}},
      {" EOR fwdzp", {0xC8, 0x00, 0x41}}, {" adc fwdfar", {0xC9, 0x56, 0x78}},
      {" ORA far", {0xCA, 0x12, 0x34}}, {" ADD $0100", {0xCB, 0x01, 0x00}},
      {" jmp >zp", {0xCC, 0x00, 0x40}}, {" JSR fwdzp", {0xCD, 0x00, 0x41}},
      {" LDX fwdfar", {0xCE, 0x56, 0x78}}, {" stx far", {0xCF, 0x12, 0x34}},
  }, kContext);
}

// A known zero offset, written or left out, takes the one-byte opcode; a known 1 to $FF takes one
// offset byte, and anything larger takes two. For SUB these are $F0, $E0 and $D0. A forward label
// gets the two-byte form, since its value is not known when the length is fixed, and '>' forces
// that form even for 5. The read-modify-write instructions stop at one offset byte.
TEST(M6805Encoding, IndexedWithNoEightAndSixteenBitOffsets) {
  ExpectEncodings(M6805Family(), {
      {" neg ,X", {0x70}}, {" COM 0,X", {0x73}}, {" LSR ,x", {0x74}}, {" ror ,X", {0x76}},
      {" ASR 0,X", {0x77}}, {" ASL ,x", {0x78}}, {" rol ,X", {0x79}}, {" DEC 0,X", {0x7A}},
      {" INC ,x", {0x7C}}, {" tst ,X", {0x7D}}, {" CLR 0,X", {0x7F}}, {" SUB ,x", {0xF0}},
      {" cmp ,X", {0xF1}}, {" SBC 0,X", {0xF2}}, {" CPX ,x", {0xF3}}, {" and ,X", {0xF4}},
      {" BIT 0,X", {0xF5}}, {" LDA ,x", {0xF6}}, {" sta ,X", {0xF7}}, {" EOR 0,X", {0xF8}},
      {" ADC ,x", {0xF9}}, {" ora ,X", {0xFA}}, {" ADD 0,X", {0xFB}}, {" JMP ,x", {0xFC}},
      {" jsr ,X", {0xFD}}, {" LDX 0,X", {0xFE}}, {" STX ,x", {0xFF}},
      {" neg 5,X", {0x60, 0x05}}, {" COM $FF,x", {0x63, 0xFF}}, {" LSR zp,X", {0x64, 0x40}},
      {" ror <far,X", {0x66, 0x34}}, {" ASR 5,X", {0x67, 0x05}}, {" ASL $FF,x", {0x68, 0xFF}},
      {" rol zp,X", {0x69, 0x40}}, {" DEC <far,X", {0x6A, 0x34}}, {" INC 5,X", {0x6C, 0x05}},
      {" tst $FF,x", {0x6D, 0xFF}}, {" CLR zp,X", {0x6F, 0x40}}, {" SUB <far,X", {0xE0, 0x34}},
      {" cmp 5,X", {0xE1, 0x05}}, {" SBC $FF,x", {0xE2, 0xFF}}, {" CPX zp,X", {0xE3, 0x40}},
      {" and <far,X", {0xE4, 0x34}}, {" BIT 5,X", {0xE5, 0x05}}, {" LDA $FF,x", {0xE6, 0xFF}},
      {" sta zp,X", {0xE7, 0x40}}, {" EOR <far,X", {0xE8, 0x34}}, {" ADC 5,X", {0xE9, 0x05}},
      {" ora $FF,x", {0xEA, 0xFF}}, {" ADD zp,X", {0xEB, 0x40}}, {" JMP <far,X", {0xEC, 0x34}},
      {" jsr 5,X", {0xED, 0x05}}, {" LDX $FF,x", {0xEE, 0xFF}}, {" STX zp,X", {0xEF, 0x40}},
      {" sub $100,X", {0xD0, 0x01, 0x00}}, {" CMP far,X", {0xD1, 0x12, 0x34}},
      {" SBC >5,X", {0xD2, 0x00, 0x05}}, {" cpx fwdzp,X", {0xD3, 0x00, 0x41}},
      {" AND $100,X", {0xD4, 0x01, 0x00}}, {" BIT far,X", {0xD5, 0x12, 0x34}},
      {" lda >5,X", {0xD6, 0x00, 0x05}}, {" STA fwdzp,X", {0xD7, 0x00, 0x41}},
      {" EOR $100,X", {0xD8, 0x01, 0x00}}, {" adc far,X", {0xD9, 0x12, 0x34}},
      {" ORA >5,X", {0xDA, 0x00, 0x05}}, {" ADD fwdzp,X", {0xDB, 0x00, 0x41}},
      {" jmp $100,X", {0xDC, 0x01, 0x00}}, {" JSR far,X", {0xDD, 0x12, 0x34}},
      {" LDX >5,X", {0xDE, 0x00, 0x05}}, {" stx fwdzp,X", {0xDF, 0x00, 0x41}},
      // A comma before the first blank makes the operand indexed, as the freeware
      // reads it; one after a blank that a "' " constant took does not.
      {" lda ',", {0xE6, 0x2C}}, {" inc (5),x", {0x7C}}, {" lda $10 a, b", {0xB6, 0x10}},
      {" lda ' ,X", {0xB6, 0x20}}, {" jmp ' ,X", {0xBC, 0x20}}, {" lda ',,X", {0xE6, 0x2C}},
  }, kContext);
}

// A size operator also overrides the short form for zero: LDA 0,X is $F6, LDA <0,X is $E6 $00 and
// LDA >0,X is $D6 $00 $00. INC has no two-byte offset, so INC >5,X still gives $6C $05 and INC
// fwdzp,X takes one byte. In the same way CLR fwdzp is direct where LDA fwdzp is extended.
TEST(M6805Encoding, SynonymsSizeOperatorsAndTheFreewaresChoice) {
  ExpectEncodings(M6805Family(), {
      {" LSLA", {0x48}}, {" lslx", {0x58}}, {" LSL zp", {0x38, 0x40}}, {" LSL 5,X", {0x68, 0x05}},
      {" LSL ,X", {0x78}}, {" BHS *", {0x24, 0xFE}}, {" BLO *+4", {0x25, 0x02}},
      {" CMPX #$12", {0xA3, 0x12}}, {" cmpx zp", {0xB3, 0x40}}, {" CMPX far,X", {0xD3, 0x12, 0x34}},
      {" CMPX ,X", {0xF3}}, {" LDA 0,X", {0xF6}}, {" LDA <0,X", {0xE6, 0x00}},
      {" LDA >0,X", {0xD6, 0x00, 0x00}}, {" LDA $FF,X", {0xE6, 0xFF}},
      {" LDA $100,X", {0xD6, 0x01, 0x00}}, {" LDA fwdzp,X", {0xD6, 0x00, 0x41}},
      {" LDA <fwdzp,X", {0xE6, 0x41}}, {" LDA >5,X", {0xD6, 0x00, 0x05}},
      {" INC fwdzp,X", {0x6C, 0x41}}, {" INC <0,X", {0x6C, 0x00}}, {" INC 0,X", {0x7C}},
      {" INC >5,X", {0x6C, 0x05}}, {" CLR fwdzp", {0x3F, 0x41}}, {" LDA zp", {0xB6, 0x40}},
      {" LDA fwdzp", {0xC6, 0x00, 0x41}}, {" LDA <far", {0xB6, 0x34}},
      {" LDA >zp", {0xC6, 0x00, 0x40}}, {" JMP zp", {0xBC, 0x40}}, {" JSR >zp", {0xCD, 0x00, 0x40}},
      {" JMP <far", {0xBC, 0x34}}, {" BSET 0,fwdzp", {0x10, 0x41}},
      {" BRSET 7,fwdzp,*", {0x0E, 0x41, 0xFD}}, {" LDX #zp+8", {0xAE, 0x48}},
      {" LDA #'z", {0xA6, 0x7A}}, {" MUL", {0x42}}, {" STOP", {0x8E}}, {" WAIT", {0x8F}},
      {" TAX 5", {0x97}},
  }, kContext);
}

// Here the address takes one byte, where the 6800 writes two for the same line: CLR #4 is $3F $04
// against $7F $00 $04. The hash also hides the comma, so INC #1,X is direct at 1 and not indexed.
TEST(M6805Encoding, AHashBeforeAReadModifyWriteInstructionIsPassedOver) {
  // The freeware reads #n there as the direct address n and the rest as a comment.
  ExpectEncodings(M6805Family(), {
      {" CLR #4", {0x3F, 0x04}}, {" INC #1,X", {0x3C, 0x01}}, {" neg #zp", {0x30, 0x40}},
  }, kContext);
}

// BSET 0 , zp fails because the blank ends the operand before the comma is reached. CLR $100 is an
// error here, while CLR <$100 and BSET 0,$1004 are cut with a warning: without '<', a
// read-modify-write address past $FF asks for an extended form that does not exist. NEG fwdfar
// must give the same error although its value is known only in pass two.
TEST(M6805Encoding, MessagesOfItsOwnForms) {
  struct Case {
    std::string_view Line, Message;
    // The branching bit instructions need two commas, so BRCLR 0 reports two errors and BRCLR 0,zp
    // only one.
    int Errors = 1;  // one for each comma missing
  };
  const Case cases[] = {
      {" BSET 8,zp", "4: Bit Number must be 0-7"},
      {" BCLR -1,zp", "4: Bit Number must be 0-7"},
      {" BRSET zp,zp,*", "4: Bit Number must be 0-7"},
      {" BSET", "4: SYNTAX"},
      {" BSET 0", "4: SYNTAX"},
      {" BSET 0 , zp", "4: SYNTAX"},
      {" BRCLR 0,zp", "4: SYNTAX"},
      {" BRCLR 0", "4: SYNTAX", 2},
      {" BRSET", "4: SYNTAX", 2},
      {" BRSET 1,zp,*+200", "4: Branch out of Range"},
      {" CLR $100", "4: Extended Addressing not allowed"},
      {" INC -1", "4: Extended Addressing not allowed"},
      {" NEG fwdfar", "4: Extended Addressing not allowed"},
      {" STA #1", "4: Immediate Addressing Illegal"},
      {" LDAA #1", "4: Unrecognized Mnemonic"},
  };
  for (const Case& test : cases) {
    crossasm_test::Assembled assembled = AssembleLine(M6805Family(), test.Line, kContext);
    EXPECT_EQ(assembled.Errors, test.Errors) << test.Line << "\n" << assembled.Output;
    // The message is searched for, not matched against the whole output, because some of the rows
    // print more than one error.
    EXPECT_NE(assembled.Output.find(test.Message), std::string::npos)
        << test.Line << "\n" << assembled.Output;
    EXPECT_TRUE(assembled.Records.empty()) << test.Line;
  }
}

// The offset rows keep the low byte: $100 becomes $00 and -1 becomes $FF, with a warning because
// both values are known in pass one. INC fwdfar,X is cut to $78 with no message, whereas the
// address in BRSET 2,fwdfar,* is checked and does warn. Anyone merging the two checks would change
// one of these results.
TEST(M6805Encoding, AddressesAndOffsetsTooLongForTheirFormAreTruncatedWithAWarning) {
  struct Case {
    std::string_view Line;
    std::vector<uint8_t> Bytes;
    std::string_view Warning;  // printed once, or nothing
  };
  const Case cases[] = {
      {" INC $100,X", {0x6C, 0x00}, "Value Truncated"},
      {" INC -1,X", {0x6C, 0xFF}, "Value Truncated"},
      {" LDA 5,Y", {0xE6, 0x05}, "Indexed Addressing Assumed"},  // no Y: taken as X
      // Forward in pass one: not checked, as the freeware does.
      {" INC fwdfar,X", {0x6C, 0x78}, ""},
      {" STA <far,X", {0xE7, 0x34}, ""},
      // The direct-only forms: the bit instructions, and '<' on read-modify-write.
      {" BSET 0,$1004", {0x10, 0x04}, kCut}, {" BRCLR 7,far,*", {0x0F, 0x34, 0xFD}, kCut},
      {" BCLR 1,-1", {0x13, 0xFF}, kCut}, {" CLR <$100", {0x3F, 0x00}, kCut},
      {" BRSET 2,fwdfar,*", {0x04, 0x78, 0xFD}, kCut},  // known in pass two only
      {" BSET 0,$FF", {0x10, 0xFF}, ""}, {" CLR <$FF", {0x3F, 0xFF}, ""},
  };
  for (const Case& test : cases) {
    crossasm_test::Assembled assembled = AssembleLine(M6805Family(), test.Line, kContext);
    EXPECT_EQ(assembled.Errors, 0) << test.Line;
    EXPECT_EQ(crossasm_test::BytesAt(assembled, 0x1000), test.Bytes) << test.Line;
    // An exact comparison also proves silence: rows with an empty Warning, such as STA <far,X,
    // fail if anything is printed, and the others fail if the message appears in both passes.
    EXPECT_EQ(assembled.Output,
              test.Warning.empty() ? "" : "4: Warning --- " + std::string(test.Warning) + "\n")
        << test.Line;
  }
}

}  // namespace
