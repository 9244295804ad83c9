// The 6804 opcode map checked against the manual: a sample of rows of every
// mode, the codes the operand fills in, and the shorthands that the
// assembler writes as other instructions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "m68xx/m6804_opcodes.h"
#include "tests/support/opcode_rows.h"

namespace {

using m68xx::Mode;
using m68xx::Opcode;

// How many codes a row stands for: the operand's bits in the opcode.
int CodesOfRow(Mode mode) {
  switch (mode) {
    case Mode::Relative5: return 32;
    case Mode::Extended12: return 16;
    case Mode::BitSetClear: case Mode::BitTestBranch: return 8;
    case Mode::ShortDirect: return 4;
    default: return 1;
  }
}

TEST(M6804Opcodes, RowsMatchTheManual) {
  struct ManualRow {
    std::string_view Mnemonic;
    Mode AddressMode;
    uint8_t Code, Bytes;
  };
  const ManualRow cases[] = {
      {"BNE", Mode::Relative5, 0x00, 1},      {"BEQ", Mode::Relative5, 0x20, 1},
      {"BCC", Mode::Relative5, 0x40, 1},      {"BCS", Mode::Relative5, 0x60, 1},
      {"JSR", Mode::Extended12, 0x80, 2},     {"JMP", Mode::Extended12, 0x90, 2},
      {"INC", Mode::ShortDirect, 0xA8, 1},    {"LDA", Mode::ShortDirect, 0xAC, 1},
      {"MVI", Mode::MoveImmediate, 0xB0, 3},  {"RTI", Mode::Inherent, 0xB2, 1},
      {"RTS", Mode::Inherent, 0xB3, 1},       {"COMA", Mode::Inherent, 0xB4, 1},
      {"ROLA", Mode::Inherent, 0xB5, 1},      {"DEC", Mode::ShortDirect, 0xB8, 1},
      {"STA", Mode::ShortDirect, 0xBC, 1},    {"BRCLR", Mode::BitTestBranch, 0xC0, 3},
      {"BRSET", Mode::BitTestBranch, 0xC8, 3}, {"BCLR", Mode::BitSetClear, 0xD0, 2},
      {"BSET", Mode::BitSetClear, 0xD8, 2},   {"LDA", Mode::IndirectX, 0xE0, 1},
      {"DEC", Mode::IndirectX, 0xE7, 1},      {"LDA", Mode::Immediate8, 0xE8, 2},
      {"AND", Mode::Immediate8, 0xED, 2},     {"ADD", Mode::IndirectY, 0xF2, 1},
      {"STA", Mode::Direct, 0xF9, 2},         {"DEC", Mode::Direct, 0xFF, 2},
  };
  for (const ManualRow& want : cases) {
    SCOPED_TRACE(std::string(want.Mnemonic));
    const Opcode* row = FindRow(m68xx::M6804Opcodes(), want.Mnemonic, want.AddressMode);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Code, want.Code);
    EXPECT_EQ(row->Bytes, want.Bytes);
  }
}

TEST(M6804Opcodes, RowsNeverShareACode) {
  std::set<int> used;
  for (const Opcode& row : m68xx::M6804Opcodes()) {
    int step = row.AddressMode == Mode::BitSetClear || row.AddressMode == Mode::BitTestBranch ||
                       row.AddressMode == Mode::ShortDirect || row.AddressMode == Mode::Relative5 ||
                       row.AddressMode == Mode::Extended12
                   ? 1
                   : 0;
    for (int k = 0; k < CodesOfRow(row.AddressMode); ++k)
      EXPECT_TRUE(used.insert(row.Code + k * step).second) << row.Mnemonic << " +" << k;
  }
  // Store, increment and decrement immediate have no code; $B1 is unused.
  for (int hole : {0xB1, 0xE9, 0xEE, 0xEF}) EXPECT_FALSE(used.count(hole)) << hole;
}

TEST(M6804Opcodes, ShorthandsAndSynonymsNameRowsOfTheTable) {
  auto named = [](std::string_view mnemonic) {
    for (const Opcode& row : m68xx::M6804Opcodes())
      if (row.Mnemonic == mnemonic) return true;
    return false;
  };
  for (const m68xx::Shorthand& shorthand : m68xx::M6804Shorthands()) {
    EXPECT_TRUE(FindRow(m68xx::M6804Opcodes(), shorthand.Mnemonic, shorthand.AddressMode)) << shorthand.Name;
    EXPECT_FALSE(named(shorthand.Name)) << shorthand.Name;
    // Short direct reaches $80-$83 only; the others name A, X or Y.
    if (shorthand.AddressMode == Mode::ShortDirect) {
      EXPECT_EQ(shorthand.Address & 0xFC, 0x80) << shorthand.Name;
    }
  }
  for (const m68xx::Synonym& synonym : m68xx::M6804Synonyms()) {
    EXPECT_TRUE(named(synonym.Mnemonic)) << synonym.Alias;
    EXPECT_FALSE(named(synonym.Alias)) << synonym.Alias;
  }
}

}  // namespace
