// The 6800's and the 6801's encodings through the whole assembler: every row
// of each opcode map reached by a line in the operand form of its mode, the
// synonyms, the direct or extended choice the freeware makes, and what the
// 6800 lacks. The bytes are the freeware's for the same lines.
#include <gtest/gtest.h>

#include "crossasm/m6800.h"
#include "tests/crossasm/harness.h"

namespace {

using crossasm::M6800Family;
using crossasm::M6801Family;
using crossasm_test::AssembleLine;
using crossasm_test::BytesAt;
using crossasm_test::EncodingCase;
using crossasm_test::ExpectEncodings;

// zp on page zero and far above it, both known before the tested line; fwdzp
// and fwdfar defined after it.
const crossasm_test::Context kContext = {"zp EQU $40\nfar EQU $1234\n",
                                         " org $2000\nfwdzp EQU $41\nfwdfar EQU $5678\n"};

// Every 6800 instruction, one line per opcode. The 6801 assembles them alike.
const std::vector<EncodingCase> k6800Inherent = {
      {" nop", {0x01}}, {" TAP", {0x06}}, {" TPA", {0x07}}, {" clv", {0x0A}}, {" SEV", {0x0B}},
      {" CLC", {0x0C}}, {" sec", {0x0D}}, {" CLI", {0x0E}}, {" SEI", {0x0F}}, {" sba", {0x10}},
      {" CBA", {0x11}}, {" TAB", {0x16}}, {" tba", {0x17}}, {" DAA", {0x19}}, {" ABA", {0x1B}},
      {" pula", {0x32}}, {" PULB", {0x33}}, {" RTS", {0x39}}, {" rti", {0x3B}}, {" WAI", {0x3E}},
      {" SWI", {0x3F}}, {" nega", {0x40}}, {" COMA", {0x43}}, {" LSRA", {0x44}}, {" rora", {0x46}},
      {" ASRA", {0x47}}, {" ASLA", {0x48}}, {" rola", {0x49}}, {" DECA", {0x4A}}, {" INCA", {0x4C}},
      {" tsta", {0x4D}}, {" CLRA", {0x4F}}, {" NEGB", {0x50}}, {" comb", {0x53}}, {" LSRB", {0x54}},
      {" RORB", {0x56}}, {" asrb", {0x57}}, {" ASLB", {0x58}}, {" ROLB", {0x59}}, {" decb", {0x5A}},
      {" INCB", {0x5C}}, {" TSTB", {0x5D}}, {" clrb", {0x5F}}, {" INX", {0x08}}, {" DEX", {0x09}},
      {" tsx", {0x30}}, {" INS", {0x31}}, {" DES", {0x34}}, {" txs", {0x35}}, {" PSHA", {0x36}},
      {" PSHB", {0x37}},
};

// The operands try several number syntaxes: 'A is $41, %10100101 is $A5, @177 is octal for $7F,
// and both -2 ($FE) and 255 ($FF) fit the one byte. LDS, LDX and CPX work on 16 bits, so they take
// two bytes, high byte first. CPX can name fwdfar, which is still unknown in pass one, because the
// # alone settles the length. Stores have no rows here, as an immediate operand gives them no
// address to write to.
const std::vector<EncodingCase> k6800Immediate = {
      {" suba #$12", {0x80, 0x12}}, {" CMPA #'A", {0x81, 0x41}}, {" SBCA #%10100101", {0x82, 0xA5}},
      {" anda #@177", {0x84, 0x7F}}, {" BITA #-2", {0x85, 0xFE}}, {" LDAA #255", {0x86, 0xFF}},
      {" eora #$12", {0x88, 0x12}}, {" ADCA #'A", {0x89, 0x41}}, {" ORAA #%10100101", {0x8A, 0xA5}},
      {" adda #@177", {0x8B, 0x7F}}, {" SUBB #-2", {0xC0, 0xFE}}, {" CMPB #255", {0xC1, 0xFF}},
      {" sbcb #$12", {0xC2, 0x12}}, {" ANDB #'A", {0xC4, 0x41}}, {" BITB #%10100101", {0xC5, 0xA5}},
      {" ldab #@177", {0xC6, 0x7F}}, {" EORB #-2", {0xC8, 0xFE}}, {" ADCB #255", {0xC9, 0xFF}},
      {" orab #$12", {0xCA, 0x12}}, {" ADDB #'A", {0xCB, 0x41}},
      {" lds #$1234", {0x8E, 0x12, 0x34}}, {" LDX #far", {0xCE, 0x12, 0x34}},
      {" CPX #fwdfar", {0x8C, 0x56, 0x78}},
};

// A direct operand is one byte, so these lines use addresses from 0 to $FF, or '<' to cut a longer
// one: <far keeps $34 of $1234. Where an instruction also has an immediate form, the direct opcode
// is $10 higher, as SUBA goes from $80 to $90. No forward label appears without '<', since it
// would come out extended, and JSR has no row because the two processors differ there.
const std::vector<EncodingCase> k6800Direct = {
      {" suba zp", {0x90, 0x40}}, {" CMPA $FF", {0x91, 0xFF}}, {" SBCA <far", {0x92, 0x34}},
      {" anda 0", {0x94, 0x00}}, {" BITA zp", {0x95, 0x40}}, {" LDAA $FF", {0x96, 0xFF}},
      {" eora <far", {0x98, 0x34}}, {" ADCA 0", {0x99, 0x00}}, {" ORAA zp", {0x9A, 0x40}},
      {" adda $FF", {0x9B, 0xFF}}, {" LDS <far", {0x9E, 0x34}}, {" SUBB 0", {0xD0, 0x00}},
      {" cmpb zp", {0xD1, 0x40}}, {" SBCB $FF", {0xD2, 0xFF}}, {" ANDB <far", {0xD4, 0x34}},
      {" bitb 0", {0xD5, 0x00}}, {" LDAB zp", {0xD6, 0x40}}, {" EORB $FF", {0xD8, 0xFF}},
      {" adcb <far", {0xD9, 0x34}}, {" ORAB 0", {0xDA, 0x00}}, {" ADDB zp", {0xDB, 0x40}},
      {" ldx $FF", {0xDE, 0xFF}}, {" STAA <far", {0x97, 0x34}}, {" CPX 0", {0x9C, 0x00}},
      {" sts zp", {0x9F, 0x40}}, {" STAB $FF", {0xD7, 0xFF}}, {" STX <far", {0xDF, 0x34}},
};

// Extended: far, a literal, '>' on a page-zero address, and forward references.
const std::vector<EncodingCase> k6800Extended = {
      {" neg far", {0x70, 0x12, 0x34}}, {" COM $0100", {0x73, 0x01, 0x00}},
      {" LSR >zp", {0x74, 0x00, 0x40}}, {" ror fwdzp", {0x76, 0x00, 0x41}},
      {" ASR fwdfar", {0x77, 0x56, 0x78}}, {" ASL far", {0x78, 0x12, 0x34}},
      {" rol $0100", {0x79, 0x01, 0x00}}, {" DEC >zp", {0x7A, 0x00, 0x40}},
      {" INC fwdzp", {0x7C, 0x00, 0x41}}, {" tst fwdfar", {0x7D, 0x56, 0x78}},
      {" JMP far", {0x7E, 0x12, 0x34}}, {" CLR $0100", {0x7F, 0x01, 0x00}},
      {" suba >zp", {0xB0, 0x00, 0x40}}, {" CMPA fwdzp", {0xB1, 0x00, 0x41}},
      {" SBCA fwdfar", {0xB2, 0x56, 0x78}}, {" anda far", {0xB4, 0x12, 0x34}},
      {" BITA $0100", {0xB5, 0x01, 0x00}}, {" LDAA >zp", {0xB6, 0x00, 0x40}},
      {" eora fwdzp", {0xB8, 0x00, 0x41}}, {" ADCA fwdfar", {0xB9, 0x56, 0x78}},
      {" ORAA far", {0xBA, 0x12, 0x34}}, {" adda $0100", {0xBB, 0x01, 0x00}},
      {" LDS >zp", {0xBE, 0x00, 0x40}}, {" SUBB fwdzp", {0xF0, 0x00, 0x41}},
      {" cmpb fwdfar", {0xF1, 0x56, 0x78}}, {" SBCB far", {0xF2, 0x12, 0x34}},
      {" ANDB $0100", {0xF4, 0x01, 0x00}}, {" bitb >zp", {0xF5, 0x00, 0x40}},
      {" LDAB fwdzp", {0xF6, 0x00, 0x41}}, {" EORB fwdfar", {0xF8, 0x56, 0x78}},
      {" adcb far", {0xF9, 0x12, 0x34}}, {" ORAB $0100", {0xFA, 0x01, 0x00}},
      {" ADDB >zp", {0xFB, 0x00, 0x40}}, {" ldx fwdzp", {0xFE, 0x00, 0x41}},
      {" STAA fwdfar", {0xB7, 0x56, 0x78}}, {" CPX far", {0xBC, 0x12, 0x34}},
      {" jsr $0100", {0xBD, 0x01, 0x00}}, {" STS >zp", {0xBF, 0x00, 0x40}},
      {" STAB fwdzp", {0xF7, 0x00, 0x41}}, {" stx fwdfar", {0xFF, 0x56, 0x78}},
};

// The offset is one unsigned byte, from 0 to $FF, and it is written even when the line leaves it
// out: COM ,X gives $63 $00. The 6805 differs here, as it has opcodes without an offset byte. The
// index register is accepted in either case.
const std::vector<EncodingCase> k6800Indexed = {
      {" neg 5,X", {0x60, 0x05}}, {" COM ,X", {0x63, 0x00}}, {" LSR $FF,X", {0x64, 0xFF}},
      {" ror zp,x", {0x66, 0x40}}, {" ASR 0,X", {0x67, 0x00}}, {" ASL 5,X", {0x68, 0x05}},
      {" rol ,X", {0x69, 0x00}}, {" DEC $FF,X", {0x6A, 0xFF}}, {" INC zp,x", {0x6C, 0x40}},
      {" tst 0,X", {0x6D, 0x00}}, {" JMP 5,X", {0x6E, 0x05}}, {" CLR ,X", {0x6F, 0x00}},
      {" suba $FF,X", {0xA0, 0xFF}}, {" CMPA zp,x", {0xA1, 0x40}}, {" SBCA 0,X", {0xA2, 0x00}},
      {" anda 5,X", {0xA4, 0x05}}, {" BITA ,X", {0xA5, 0x00}}, {" LDAA $FF,X", {0xA6, 0xFF}},
      {" staa zp,x", {0xA7, 0x40}}, {" EORA 0,X", {0xA8, 0x00}}, {" ADCA 5,X", {0xA9, 0x05}},
      {" oraa ,X", {0xAA, 0x00}}, {" ADDA $FF,X", {0xAB, 0xFF}}, {" CPX zp,x", {0xAC, 0x40}},
      {" jsr 0,X", {0xAD, 0x00}}, {" LDS 5,X", {0xAE, 0x05}}, {" STS ,X", {0xAF, 0x00}},
      {" subb $FF,X", {0xE0, 0xFF}}, {" CMPB zp,x", {0xE1, 0x40}}, {" SBCB 0,X", {0xE2, 0x00}},
      {" andb 5,X", {0xE4, 0x05}}, {" BITB ,X", {0xE5, 0x00}}, {" LDAB $FF,X", {0xE6, 0xFF}},
      {" stab zp,x", {0xE7, 0x40}}, {" EORB 0,X", {0xE8, 0x00}}, {" ADCB 5,X", {0xE9, 0x05}},
      {" orab ,X", {0xEA, 0x00}}, {" ADDB $FF,X", {0xEB, 0xFF}}, {" LDX zp,x", {0xEE, 0x40}},
      {" stx 0,X", {0xEF, 0x00}},
};

// The displacement counts from the end of the two-byte instruction, so it is the target minus *
// minus 2. A branch to * gives -2, or $FE, and *+2 gives 0. The two ends of the signed byte are
// *+129, which gives 127 or $7F, and *-126, which gives -128 or $80. BSR follows the same rule
// although its opcode lies outside the $20 row.
const std::vector<EncodingCase> k6800Relative = {
      {" bra *", {0x20, 0xFE}}, {" BHI *+129", {0x22, 0x7F}}, {" BLS *-126", {0x23, 0x80}},
      {" bcc *+2", {0x24, 0x00}}, {" BCS *", {0x25, 0xFE}}, {" BNE *+129", {0x26, 0x7F}},
      {" beq *-126", {0x27, 0x80}}, {" BVC *+2", {0x28, 0x00}}, {" BVS *", {0x29, 0xFE}},
      {" bpl *+129", {0x2A, 0x7F}}, {" BMI *-126", {0x2B, 0x80}}, {" BGE *+2", {0x2C, 0x00}},
      {" blt *", {0x2D, 0xFE}}, {" BGT *+129", {0x2E, 0x7F}}, {" BLE *-126", {0x2F, 0x80}},
      {" bsr *+2", {0x8D, 0x00}},
};

// Coverage rests on the six tables together: an opcode dropped from its table is no longer tested,
// and nothing here counts the rows to notice it. The 6801 suite runs the same tables, so a row
// added for the 6800 must hold for both processors.
TEST(M6800Encoding, EveryOpcodeOfTheMap) {
  for (const auto* cases : {&k6800Inherent, &k6800Immediate, &k6800Direct, &k6800Extended,
                            &k6800Indexed, &k6800Relative})
    ExpectEncodings(M6800Family(), *cases, kContext);
}

// The direct form is picked by value, not by the digits written: $0040 and $FF give $96, while
// $100 gives $B6. A forward label goes extended even if it later proves to be $41, because its
// size must be settled in pass one; '<' settles it early, so <fwdfar is direct with $78. CLR and
// JMP have no direct form on this processor, so zp becomes $00 $40 for them, and for CLR even '<'
// cannot shorten it.
TEST(M6800Encoding, SynonymsSizeOperatorsAndTheFreewaresChoice) {
  // Immediate expressions are worked out before they are cut to size: far-zp is $1234 - $40 =
  // $11F4, far/256 is $12, far&$FF is $34, and @777 is 511, or $01FF. For the synonyms, BHS shares
  // $24 with BCC and BLO shares $25 with BCS, so BLO *+4 ends in 4 - 2 = $02.
  ExpectEncodings(M6800Family(), {
      {" BHS *", {0x24, 0xFE}}, {" blo *+4", {0x25, 0x02}}, {" LSLA", {0x48}}, {" lslb", {0x58}},
      {" LSL far", {0x78, 0x12, 0x34}}, {" lsl 3,X", {0x68, 0x03}}, {" LSL zp", {0x78, 0x00, 0x40}},
      {" LDAA $FF", {0x96, 0xFF}}, {" LDAA $100", {0xB6, 0x01, 0x00}},
      {" LDAA <$1234", {0x96, 0x34}}, {" ldaa <fwdfar", {0x96, 0x78}},
      {" LDAA >$12", {0xB6, 0x00, 0x12}}, {" LDAA fwdzp", {0xB6, 0x00, 0x41}},
      {" STAA zp+1", {0x97, 0x41}}, {" LDX <zp", {0xDE, 0x40}}, {" stx >zp", {0xFF, 0x00, 0x40}},
      {" CLR zp", {0x7F, 0x00, 0x40}}, {" CLR <zp", {0x7F, 0x00, 0x40}},
      {" JMP zp", {0x7E, 0x00, 0x40}}, {" LDAA zp,X", {0xA6, 0x40}}, {" LDAA 255,X", {0xA6, 0xFF}},
      {" ldaa #zp+1", {0x86, 0x41}}, {" LDAB #far&$FF", {0xC6, 0x34}},
      {" LDAB #far/256", {0xC6, 0x12}}, {" LDX #far-zp", {0xCE, 0x11, 0xF4}},
      {" CPX #$FFFF", {0x8C, 0xFF, 0xFF}}, {" LDAA #'a", {0x86, 0x61}},
      {" ADDA #%1111", {0x8B, 0x0F}}, {" LDS #@777", {0x8E, 0x01, 0xFF}},
      {" LDAA $0040", {0x96, 0x40}}, {" TST fwdzp", {0x7D, 0x00, 0x41}},
      {" INX   ignored operand is a comment", {0x08}}, {" BRA *+129", {0x20, 0x7F}},
      {" BRA *-126", {0x20, 0x80}},
  }, kContext);
}

// The hash is dealt with before the comma is looked for: INC #1,X becomes extended $7C $00 $01 and
// not indexed $6C $01. Page-zero values still take two address bytes, as #zp shows. Both
// processors run the same rows because neither has a direct form for these four instructions.
TEST(M6800Encoding, AHashBeforeAnInstructionWithoutDirectFormIsPassedOver) {
  // The freeware reads #n there as the extended address n and the rest as a comment.
  for (const auto& family : {&M6800Family(), &M6801Family()})
    ExpectEncodings(*family, {
        {" CLR #4", {0x7F, 0x00, 0x04}}, {" INC #1,X", {0x7C, 0x00, 0x01}},
        {" JMP #far", {0x7E, 0x12, 0x34}}, {" neg #zp", {0x70, 0x00, 0x40}},
    }, kContext);
}

// In ldaa ', the one comma serves twice: it is the character constant $2C and it also marks the
// operand as indexed, which gives $A6 $2C. LDAA (5),X yields no value before the comma, so the
// offset is 0. With ldab ' ,X the blank belongs to the constant but still ends the search for a
// comma, so the line is direct at $20. A leading # wins over all this, hence $86 $2C for ldaa #',.
TEST(M6800Encoding, AnOperandWithACommaBeforeItsFirstBlankIsIndexed) {
  // As the freeware reads it, even where the expression stops short of the
  // comma; a comma after a blank that a "' " constant took is not one.
  for (const auto& family : {&M6800Family(), &M6801Family()})
    ExpectEncodings(*family, {
        {" ldaa ',", {0xA6, 0x2C}}, {" LDAA (5),X", {0xA6, 0x00}}, {" inc ',", {0x6C, 0x2C}},
        {" ldaa #',", {0x86, 0x2C}}, {" ldaa $10 a, b", {0x96, 0x10}},
        {" ldab ' ,X", {0xD6, 0x20}}, {" ldab '\t,X", {0xD6, 0x09}}, {" ldab ',,X", {0xE6, 0x2C}},
    }, kContext);
}

// A page-zero target therefore takes the extended opcode $BD with a zero high byte, and '<' does
// not change that. The 6801 does have $9D and gives $9D $40 for JSR zp, so these rows belong to
// the 6800 alone and must stay out of the shared tables.
TEST(M6800Encoding, The6800HasNoJsrDirect) {
  // The freeware's as0 writes $9D here, an opcode the 6800 does not have.
  ExpectEncodings(M6800Family(), {
      {" JSR zp", {0xBD, 0x00, 0x40}}, {" jsr $10", {0xBD, 0x00, 0x10}},
      {" JSR <zp", {0xBD, 0x00, 0x40}},
  }, kContext);
}

// Both processors share their common instructions, so this guards against the 6801's additions
// leaking into the 6800's set. The list goes a little further: XGDX is unknown to the 6801 too,
// and LDAA5 checks that a known mnemonic with a character added is not taken for the known one.
TEST(M6800Encoding, The6801sInstructionsAreUnknownToThe6800) {
  for (std::string_view line : {" SUBD #1", " subd zp", " LDD #1", " STD zp", " ADDD 0,X",
                                " MUL", " ABX", " PSHX", " PULX", " LSRD", " ASLD", " LSLD",
                                " BRN *", " XGDX", " CPD #1", " LDAA5 #1"}) {
    crossasm_test::Assembled assembled = AssembleLine(M6800Family(), line, kContext);
    EXPECT_EQ(assembled.Errors, 1) << line;
    // The 4 is the number of the tested line in the assembled source, which depends on the lines
    // that kContext puts before it. An equate added to its first string would move the number, as
    // the 6804 tests show with three equates and a 5.
    EXPECT_NE(assembled.Output.find("4: Unrecognized Mnemonic"), std::string::npos)
        << line << "\n" << assembled.Output;
    // A rejected line must leave no object records at all, so an error cannot also put a guessed
    // opcode into the output.
    EXPECT_TRUE(assembled.Records.empty()) << line;
  }
}

// Passing the tables through the other family shows that the additions replace nothing. This works
// because the tables leave out the one form on which the two differ, JSR to a known page-zero
// address: $BD $00 $40 on the 6800 and $9D $40 here. Their JSR rows use $0100 and 0,X, which
// agree.
TEST(M6801Encoding, The6800sInstructionsAssembleAlike) {
  for (const auto* cases : {&k6800Inherent, &k6800Immediate, &k6800Direct, &k6800Extended,
                            &k6800Indexed, &k6800Relative})
    ExpectEncodings(M6801Family(), *cases, kContext);
}

// The double-byte instructions take a 16-bit immediate, so ldd #zp*256+1 gives $4001 as $40 $01.
// Their memory forms follow the same size rules as the rest: known page-zero addresses go direct,
// and fwdzp stays extended. '<' covers the whole expression after it, so <zp+1 is $41. JSR now
// picks between $9D and $BD by those rules too.
TEST(M6801Encoding, TheAdditionsOfThe6801) {
  ExpectEncodings(M6801Family(), {
      {" lsrd", {0x04}}, {" ASLD", {0x05}}, {" brn *", {0x21, 0xFE}}, {" pulx", {0x38}},
      {" ABX", {0x3A}}, {" pshx", {0x3C}}, {" MUL", {0x3D}}, {" subd #$1234", {0x83, 0x12, 0x34}},
      {" subd zp", {0x93, 0x40}}, {" JSR $FF", {0x9D, 0xFF}}, {" subd 5,X", {0xA3, 0x05}},
      {" subd far", {0xB3, 0x12, 0x34}}, {" ADDD #far", {0xC3, 0x12, 0x34}},
      {" ldd #fwdfar", {0xCC, 0x56, 0x78}}, {" addd <far", {0xD3, 0x34}}, {" LDD 0", {0xDC, 0x00}},
      {" std zp", {0xDD, 0x40}}, {" ADDD ,X", {0xE3, 0x00}}, {" ldd $FF,X", {0xEC, 0xFF}},
      {" STD 5,X", {0xED, 0x05}}, {" ADDD >zp", {0xF3, 0x00, 0x40}},
      {" ldd fwdzp", {0xFC, 0x00, 0x41}}, {" STD fwdfar", {0xFD, 0x56, 0x78}}, {" LSLD", {0x05}},
      {" lsld", {0x05}}, {" JSR zp", {0x9D, 0x40}}, {" JSR fwdzp", {0xBD, 0x00, 0x41}},
      {" jsr >zp", {0xBD, 0x00, 0x40}}, {" JSR <far", {0x9D, 0x34}},
      {" JSR $100", {0xBD, 0x01, 0x00}}, {" ldd #zp*256+1", {0xCC, 0x40, 0x01}},
      {" std fwdzp", {0xFD, 0x00, 0x41}}, {" ADDD <zp+1", {0xD3, 0x41}}, {" BRN *+2", {0x21, 0x00}},
  }, kContext);
}

// The range rows lie past the ends that the relative table accepts: BSR *-127 gives -129, one
// below the lowest displacement, and BRA *+200 gives 198, above 127. STD is a known mnemonic, so
// STD #1 must complain about the addressing mode and not about the name.
TEST(M6801Encoding, MessagesForWhatIsNotAnInstruction) {
  struct Case {
    std::string_view Line, Message;
  };
  const Case cases[] = {
      {" XGDX", "4: Unrecognized Mnemonic"},
      {" STD #1", "4: Immediate Addressing Illegal"},
      {" BRA *+200", "4: Branch out of Range"},
      {" BSR *-127", "4: Branch out of Range"},
  };
  for (const Case& test : cases) {
    crossasm_test::Assembled assembled = AssembleLine(M6801Family(), test.Line, kContext);
    EXPECT_EQ(assembled.Errors, 1) << test.Line;
    EXPECT_NE(assembled.Output.find(test.Message), std::string::npos)
        << test.Line << "\n" << assembled.Output;
  }
}

}  // namespace
