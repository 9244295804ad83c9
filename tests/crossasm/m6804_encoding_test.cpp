// The 6804's encodings through the whole assembler: every opcode of the map
// (the branches' displacements, JMP/JSR's top address bits, the bit numbers
// and short direct's registers in the opcode), register indirect, MVI, the
// synonyms and the shorthands. The bytes are the freeware's for the same lines.
#include <gtest/gtest.h>

#include "crossasm/m6804.h"
#include "tests/crossasm/harness.h"

namespace {

using crossasm::M6804Family;
using crossasm_test::AssembleLine;
using crossasm_test::AssembleSource;
using crossasm_test::ExpectEncodings;

// zp, port (short direct's $82) and far known before the tested line at $100;
// fwdzp and fwdfar defined after it.
const crossasm_test::Context kContext = {"zp EQU $40\nport EQU $82\nfar EQU $0ABC\n",
                                         "fwdzp EQU $41\nfwdfar EQU $0DEF\n", 0x100};

// The freeware cuts an address past $FF on a direct-only form to its low byte, in silence.
constexpr std::string_view kCut = "Direct Address Truncated";

// A conditional branch is a single byte with a five-bit displacement in its low bits, counted from
// the next byte. BNE * is -1, or %11111, which gives $1F; BNE *+16 is 15, giving $0F; BEQ *-15 is
// -16, or $10, added to $20 for $30. JSR and JMP put the top four of twelve address bits into the
// opcode, so JSR far with $0ABC becomes $8A $BC. JMP * depends on the origin $100 set in kContext.
TEST(M6804Encoding, BranchesAndJumpsCarryTheirOperandInTheOpcode) {
  ExpectEncodings(M6804Family(), {
      {" BNE *", {0x1F}}, {" bne *+16", {0x0F}}, {" BEQ *-15", {0x30}}, {" beq *+1", {0x20}},
      {" BCC *+8", {0x47}}, {" BHS *-1", {0x5E}}, {" BCS *+2", {0x61}}, {" BLO *", {0x7F}},
      {" JSR far", {0x8A, 0xBC}}, {" jsr $FFF", {0x8F, 0xFF}}, {" JSR fwdfar", {0x8D, 0xEF}},
      {" JMP *", {0x91, 0x00}}, {" jmp $0", {0x90, 0x00}}, {" JMP fwdfar", {0x9D, 0xEF}},
  }, kContext);
}

// For addresses $80 to $83 the low two bits of the address are added to the opcode and no address
// byte follows: INC port is $A8 + 2 = $AA. Only INC, DEC, LDA and STA have this form, and a known
// address picks it without any operator.
TEST(M6804Encoding, ShortDirectOnTheFourRegisters) {
  ExpectEncodings(M6804Family(), {
      {" INC $80", {0xA8}}, {" inc $81", {0xA9}}, {" INC port", {0xAA}}, {" INC $83", {0xAB}},
      {" DEC $80", {0xB8}}, {" dec $81", {0xB9}}, {" DEC port", {0xBA}}, {" DEC $83", {0xBB}},
      {" LDA $80", {0xAC}}, {" lda $81", {0xAD}}, {" LDA port", {0xAE}}, {" LDA $83", {0xAF}},
      {" STA $80", {0xBC}}, {" sta $81", {0xBD}}, {" STA port", {0xBE}}, {" STA $83", {0xBF}},
  }, kContext);
}

// MVI puts the address before the value, in the order of the source line. Its length is always
// three bytes, so a forward label can stand in both places, and #-1 is stored as $FF.
TEST(M6804Encoding, MoveImmediateAndInherent) {
  ExpectEncodings(M6804Family(), {
      {" MVI zp,#$12", {0xB0, 0x40, 0x12}}, {" mvi $80,#'A", {0xB0, 0x80, 0x41}},
      {" MVI fwdzp,#fwdzp", {0xB0, 0x41, 0x41}}, {" MVI port,#-1", {0xB0, 0x82, 0xFF}},
      {" RTI", {0xB2}}, {" rts", {0xB3}}, {" COMA", {0xB4}}, {" rola", {0xB5}}, {" STOP", {0xB6}},
      {" wait", {0xB7}},
  }, kContext);
}

// The bit number is added to a base opcode: $C0 for BRCLR, $C8 for BRSET, $D0 for BCLR and $D8 for
// BSET, so BSET 3 is $DB. The branching pair is three bytes long, and its displacement counts from
// the end: * gives -3, or $FD, and *+18 gives 15. That displacement has a byte of its own, unlike
// the five bits of BNE.
TEST(M6804Encoding, BitInstructionsPutTheBitInTheOpcode) {
  ExpectEncodings(M6804Family(), {
      {" BRCLR 0,zp,*", {0xC0, 0x40, 0xFD}}, {" brclr 1,$FF,*+18", {0xC1, 0xFF, 0x0F}},
      {" BRCLR 2,fwdzp,*-13", {0xC2, 0x41, 0xF0}}, {" BRCLR 3,0,*+3", {0xC3, 0x00, 0x00}},
      {" BRCLR 4,port,*", {0xC4, 0x82, 0xFD}}, {" BRCLR 5,zp,*", {0xC5, 0x40, 0xFD}},
      {" brclr 6,zp,*", {0xC6, 0x40, 0xFD}}, {" BRCLR 7,zp,*", {0xC7, 0x40, 0xFD}},
      {" BRSET 0,zp,*", {0xC8, 0x40, 0xFD}}, {" BRSET 1,$FF,*", {0xC9, 0xFF, 0xFD}},
      {" BRSET 2,fwdzp,*+3", {0xCA, 0x41, 0x00}}, {" brset 3,0,*", {0xCB, 0x00, 0xFD}},
      {" BRSET 4,port,*", {0xCC, 0x82, 0xFD}}, {" BRSET 5,zp,*", {0xCD, 0x40, 0xFD}},
      {" BRSET 6,zp,*", {0xCE, 0x40, 0xFD}}, {" BRSET 7,zp,*+18", {0xCF, 0x40, 0x0F}},
      {" BCLR 0,zp", {0xD0, 0x40}}, {" BCLR 1,$FF", {0xD1, 0xFF}}, {" bclr 2,fwdzp", {0xD2, 0x41}},
      {" BCLR 3,port", {0xD3, 0x82}}, {" BCLR 4,zp", {0xD4, 0x40}}, {" BCLR 5,zp", {0xD5, 0x40}},
      {" BCLR 6,zp", {0xD6, 0x40}}, {" BCLR 7,zp", {0xD7, 0x40}}, {" BSET 0,zp", {0xD8, 0x40}},
      {" bset 1,$FF", {0xD9, 0xFF}}, {" BSET 2,fwdzp", {0xDA, 0x41}},
      {" BSET 3,port", {0xDB, 0x82}}, {" BSET 4,zp", {0xDC, 0x40}}, {" BSET 5,zp", {0xDD, 0x40}},
      {" BSET 6,zp", {0xDE, 0x40}}, {" BSET 7,zp", {0xDF, 0x40}},
  }, kContext);
}

// The eight indirect instructions have no operand byte: [$80] selects the $E0 row and [$81] the
// $F0 row, so ADD is $E2 or $F2. Immediate and direct forms are also $10 apart, as ADD shows with
// $EA and $FA. lda $84 is the first address beyond the short direct range and so needs its address
// byte, while far keeps only $BC of $0ABC.
TEST(M6804Encoding, IndirectImmediateAndDirect) {
  ExpectEncodings(M6804Family(), {
      {" LDA [$80]", {0xE0}}, {" sta [$80]", {0xE1}}, {" ADD [$80]", {0xE2}},
      {" SUB [$80]", {0xE3}}, {" cmp [$80]", {0xE4}}, {" AND [$80]", {0xE5}},
      {" INC [$80]", {0xE6}}, {" dec [$80]", {0xE7}}, {" LDA [$81]", {0xF0}},
      {" STA [$81]", {0xF1}}, {" add [$81]", {0xF2}}, {" SUB [$81]", {0xF3}},
      {" CMP [$81]", {0xF4}}, {" and [$81]", {0xF5}}, {" INC [$81]", {0xF6}},
      {" DEC [$81]", {0xF7}}, {" LDA #$12", {0xE8, 0x12}}, {" add #'A", {0xEA, 0x41}},
      {" SUB #%1010", {0xEB, 0x0A}}, {" CMP #-1", {0xEC, 0xFF}}, {" and #255", {0xED, 0xFF}},
      {" LDA zp", {0xF8, 0x40}}, {" STA $FF", {0xF9, 0xFF}}, {" ADD fwdzp", {0xFA, 0x41}},
      {" sub zp", {0xFB, 0x40}}, {" CMP $7F", {0xFC, 0x7F}}, {" AND $10", {0xFD, 0x10}},
      {" INC zp", {0xFE, 0x40}}, {" DEC $FF", {0xFF, 0xFF}}, {" lda $84", {0xF8, 0x84}},
      {" LDA far", {0xF8, 0xBC}, kCut},
  }, kContext);
}

// The shorthands are ordinary instructions on the register addresses. TAX is STA $80, TXA is LDA
// $80, and CLRX is MVI $80,#0. The accumulator answers at $FF, so CLRA is SUB $FF, A minus itself,
// and ASLA is ADD $FF, A plus itself. NOP is BEQ *+1, which goes on to the next byte whether or
// not it branches.
TEST(M6804Encoding, SynonymsAndShorthands) {
  ExpectEncodings(M6804Family(), {
      {" ADDA #1", {0xEA, 0x01}}, {" SUBA zp", {0xFB, 0x40}}, {" CMPA [$80]", {0xE4}},
      {" ANDA $FF", {0xFD, 0xFF}},
      {" TAX", {0xBC}}, {" TAY", {0xBD}}, {" TXA", {0xAC}}, {" TYA", {0xAD}}, {" INCX", {0xA8}},
      {" INX", {0xA8}}, {" INCY", {0xA9}}, {" INY", {0xA9}}, {" DECX", {0xB8}}, {" DEX", {0xB8}},
      {" DECY", {0xB9}}, {" DEY", {0xB9}}, {" CLRA", {0xFB, 0xFF}}, {" ASLA", {0xFA, 0xFF}},
      {" INCA", {0xFE, 0xFF}}, {" DECA", {0xFF, 0xFF}}, {" CLRX", {0xB0, 0x80, 0x00}},
      {" CLRY", {0xB0, 0x81, 0x00}}, {" LDXI #$12", {0xB0, 0x80, 0x12}},
      {" ldyi #fwdzp", {0xB0, 0x81, 0x41}}, {" NOP", {0x20}},
  }, kContext);
}

// '<' and '>' cannot choose a size here: $83 stays short direct with either. JSR $1000 keeps only
// its low twelve bits and becomes $80 $00, and LDXI and MVI take their value with or without the
// #.
TEST(M6804Encoding, SizeOperatorsChangeNothingAndOddFormsAsTheFreewareTakesThem) {
  ExpectEncodings(M6804Family(), {
      {" LDA <$83", {0xAF}}, {" LDA >$83", {0xAF}}, {" STA <zp", {0xF9, 0x40}},
      {" LDA $100", {0xF8, 0x00}, kCut}, {" JSR $1000", {0x80, 0x00}}, {" JMP >$0123", {0x91, 0x23}},
      {" LDXI 5", {0xB0, 0x80, 0x05}}, {" MVI $10,5", {0xB0, 0x10, 0x05}},
      {" BSET 0,<zp", {0xD8, 0x40}}, {" NOP ignored", {0x20}}, {" TAX ignored", {0xBC}},
  }, kContext);
}

TEST(M6804Encoding, ShortDirectNeedsTheAddressKnownInPassOne) {
  // A forward $83 stays direct in both passes, so the labels after it hold.
  crossasm_test::Assembled assembled = AssembleSource(
      M6804Family(), " org $100\n lda later\nhere bne here\nlater equ $83\n");
  EXPECT_EQ(assembled.Errors, 0) << assembled.Output;
  // The lda fills $100 and $101, so here is $102 and the bne branches to itself, giving $1F. If
  // pass two had switched to the one-byte $AF, the code would have moved down by one byte while
  // here still stood at $102.
  EXPECT_EQ(crossasm_test::BytesAt(assembled, 0x100), (std::vector<uint8_t>{0xF8, 0x83, 0x1F}));
}

// The predefined values are X at $80, Y at $81 and A at $FF, and they work like any other known
// address: INC X is short direct, while CMP A needs the address byte $FF. The second half replaces
// one of them and leaves the others as they were.
TEST(M6804Encoding, RegistersArePredefinedUnlessTheProgramDefinesThem) {
  ExpectEncodings(M6804Family(), {
      {" LDA [X]", {0xE0}}, {" sta [y]", {0xF1}}, {" INC X", {0xA8}}, {" lda Y", {0xAD}},
      {" CMP A", {0xFC, 0xFF}}, {" mvi x,#1", {0xB0, 0x80, 0x01}},
  }, kContext);
  // Both output options are needed, because the last two checks search the printed symbol table.
  crossasm_test::Assembled own = AssembleSource(
      M6804Family(), "X EQU $90\n org $100\n lda X\n lda [Y]\n", {.Listing = true, .SymbolTable = true});
  EXPECT_EQ(own.Errors, 0) << own.Output;
  // X is now $90, outside the short direct range, so lda X is $F8 $90 and not $AC. Y keeps its
  // predefined $81, hence $F0. The redefinition must not count as a duplicate symbol, so no error
  // is expected.
  EXPECT_EQ(crossasm_test::BytesAt(own, 0x100), (std::vector<uint8_t>{0xF8, 0x90, 0xF0}));
  // This check also pins the column layout of the table. Without it, the next one could pass
  // merely because the spacing had changed.
  EXPECT_NE(own.Output.find("X          0090"), std::string::npos) << own.Output;
  EXPECT_EQ(own.Output.find("Y          0081"), std::string::npos) << "predefined, not the program's";
}

// The branch rows sit one step past each end of the five-bit range: *+17 gives 16 and *-16 gives
// -17. BRCLR has a full byte, so its first forward miss is *+131, which gives 128. CLR exists only
// as CLRA, CLRX and CLRY, so CLR $80 is an unknown name, and so is LDAA although ADDA is accepted.
TEST(M6804Encoding, MessagesOfItsOwnForms) {
  struct Case {
    std::string_view Line, Message;
  };
  const Case cases[] = {
      {" LDA [$82]", "5: Operand must be $80 or $81"},
      {" ADD [zp]", "5: Operand must be $80 or $81"},
      {" BNE *+17", "5: Branch out of Range"},
      {" BEQ *-16", "5: Branch out of Range"},
      {" BRCLR 0,zp,*+131", "5: Branch out of Range"},
      {" INC #1", "5: Immediate Addressing Illegal"},
      {" STA #1", "5: Immediate Addressing Illegal"},
      {" BSET 8,zp", "5: Bit Number must be 0-7"},
      {" BRSET 1,zp", "5: SYNTAX"},
      {" CLR $80", "5: Unrecognized Mnemonic"},
      {" LDAA #1", "5: Unrecognized Mnemonic"},
  };
  for (const Case& test : cases) {
    crossasm_test::Assembled assembled = AssembleLine(M6804Family(), test.Line, kContext);
    EXPECT_EQ(assembled.Errors, 1) << test.Line << "\n" << assembled.Output;
    EXPECT_NE(assembled.Output.find(test.Message), std::string::npos)
        << test.Line << "\n" << assembled.Output;
    EXPECT_TRUE(assembled.Records.empty()) << test.Line;
  }
}

// These lines must still assemble: a missing value counts as 0 and a missing bracket as present.
// '<' does not silence the cut, and -1 counts as an address past $FF. In BRCLR 7,far,* the cut
// leaves the displacement at $FD, so the address and the target are handled apart.
TEST(M6804Encoding, AMissingSeparatorOrAnAddressPastAByteOnlyWarns) {
  struct Case {
    std::string_view Line, Warning;  // printed once, or nothing
    std::vector<uint8_t> Bytes;
  };
  const Case cases[] = {
      {" MVI $10", "Missing ','", {0xB0, 0x10, 0x00}},
      {" LDA [$80", "Missing ']'", {0xE0}},
      // Every data address has one byte: past $FF it is cut to its low byte.
      {" LDA $123", kCut, {0xF8, 0x23}}, {" INC <$1FF", kCut, {0xFE, 0xFF}},
      {" STA -1", kCut, {0xF9, 0xFF}}, {" MVI $123,#1", kCut, {0xB0, 0x23, 0x01}},
      {" BSET 0,$1004", kCut, {0xD8, 0x04}}, {" BRCLR 7,far,*", kCut, {0xC7, 0xBC, 0xFD}},
      {" STA fwdfar", kCut, {0xF9, 0xEF}},  // known in pass two only
      {" MVI fwdfar,#2", kCut, {0xB0, 0xEF, 0x02}},
      {" LDA $FF", "", {0xF8, 0xFF}}, {" BSET 0,$FF", "", {0xD8, 0xFF}},
  };
  for (const Case& test : cases) {
    crossasm_test::Assembled assembled = AssembleLine(M6804Family(), test.Line, kContext);
    EXPECT_EQ(assembled.Errors, 0) << test.Line;
    // The whole output is compared, not searched, so a warning printed once in each pass would
    // fail here, as would a second message. The rows with $FF expect no output, which fixes the
    // limit at the last address that fits a byte.
    EXPECT_EQ(assembled.Output,
              test.Warning.empty() ? "" : "5: Warning --- " + std::string(test.Warning) + "\n")
        << test.Line;
    EXPECT_EQ(crossasm_test::BytesAt(assembled, 0x100), test.Bytes) << test.Line;
  }
}

}  // namespace
