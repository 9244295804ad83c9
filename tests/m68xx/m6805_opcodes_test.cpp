// The 6805 opcode map checked against the manual: a sample of rows of every
// mode, the map's holes (the bit instructions fill $00-$1F through their bit
// number), and the rules of its columns.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "m68xx/m6805_opcodes.h"
#include "tests/support/opcode_rows.h"

namespace {

using m68xx::Mode;
using m68xx::Opcode;

int OperandBytes(Mode mode) {
  switch (mode) {
    case Mode::Inherent: case Mode::Indexed0: return 0;
    case Mode::Immediate8: case Mode::Direct: case Mode::IndexedX: case Mode::Relative8:
    case Mode::BitSetClear: return 1;
    case Mode::Extended: case Mode::Indexed16: case Mode::BitTestBranch: return 2;
    default: return -1;
  }
}

TEST(M6805Opcodes, RowsMatchTheManual) {
  struct ManualRow {
    std::string_view Mnemonic;
    Mode AddressMode;
    uint8_t Code, Bytes, Cycles;
    std::string_view Flags;
  };
  const ManualRow cases[] = {
      {"BRSET", Mode::BitTestBranch, 0x00, 3, 10, "----*"},
      {"BCLR", Mode::BitSetClear, 0x11, 2, 7, "-----"},
      {"BRN", Mode::Relative8, 0x21, 2, 4, "-----"},
      {"BIH", Mode::Relative8, 0x2F, 2, 4, "-----"},
      {"NEG", Mode::Direct, 0x30, 2, 6, "--***"},
      {"MUL", Mode::Inherent, 0x42, 1, 11, "0---0"},
      {"COMA", Mode::Inherent, 0x43, 1, 4, "--**1"},
      {"LSRX", Mode::Inherent, 0x54, 1, 4, "--0**"},
      {"DEC", Mode::IndexedX, 0x6A, 2, 7, "--**-"},
      {"CLR", Mode::Indexed0, 0x7F, 1, 6, "--01-"},
      {"RTI", Mode::Inherent, 0x80, 1, 9, "*****"},
      {"SWI", Mode::Inherent, 0x83, 1, 11, "-1---"},
      {"STOP", Mode::Inherent, 0x8E, 1, 2, "-0---"},
      {"WAIT", Mode::Inherent, 0x8F, 1, 2, "-0---"},
      {"RSP", Mode::Inherent, 0x9C, 1, 2, "-----"},
      {"TXA", Mode::Inherent, 0x9F, 1, 2, "-----"},
      {"CPX", Mode::Immediate8, 0xA3, 2, 2, "--***"},
      {"BSR", Mode::Relative8, 0xAD, 2, 8, "-----"},
      {"STA", Mode::Direct, 0xB7, 2, 5, "--**-"},
      {"JMP", Mode::Direct, 0xBC, 2, 3, "-----"},
      {"ADD", Mode::Extended, 0xCB, 3, 5, "*-***"},
      {"JSR", Mode::Extended, 0xCD, 3, 8, "-----"},
      {"LDX", Mode::Indexed16, 0xDE, 3, 6, "--**-"},
      {"STX", Mode::IndexedX, 0xEF, 2, 6, "--**-"},
      {"JSR", Mode::Indexed0, 0xFD, 1, 7, "-----"},
      {"LDA", Mode::Indexed0, 0xF6, 1, 4, "--**-"},
  };
  for (const ManualRow& want : cases) {
    SCOPED_TRACE(std::string(want.Mnemonic));
    const Opcode* row = FindRow(m68xx::M6805Opcodes(), want.Mnemonic, want.AddressMode);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Code, want.Code);
    EXPECT_EQ(row->Bytes, want.Bytes);
    EXPECT_EQ(row->Cycles, want.Cycles);
    EXPECT_EQ(row->Flags, want.Flags);
  }
}

TEST(M6805Opcodes, EveryRowKeepsTheMapsRules) {
  for (const Opcode& row : m68xx::M6805Opcodes()) {
    SCOPED_TRACE(std::string(row.Mnemonic));
    EXPECT_EQ(row.Prebyte, 0);
    EXPECT_EQ(row.Bytes, 1 + OperandBytes(row.AddressMode));
    EXPECT_GT(row.Cycles, 1);
    ASSERT_EQ(row.Flags.size(), 5u);
    EXPECT_EQ(row.Flags.find_first_not_of("-*01"), std::string_view::npos);
  }
}

TEST(M6805Opcodes, TheMapHasTheManualsHolesOnly) {
  std::set<int> used;
  for (const Opcode& row : m68xx::M6805Opcodes()) {
    bool bitRow = row.AddressMode == Mode::BitSetClear || row.AddressMode == Mode::BitTestBranch;
    for (int bit = 0; bit < (bitRow ? 8 : 1); ++bit)
      EXPECT_TRUE(used.insert(row.Code + 2 * bit).second) << row.Mnemonic << " bit " << bit;
  }
  const std::set<int> holes = {0x31, 0x32, 0x35, 0x3B, 0x3E, 0x41, 0x45, 0x4B, 0x4E, 0x51,
                               0x52, 0x55, 0x5B, 0x5E, 0x61, 0x62, 0x65, 0x6B, 0x6E, 0x71,
                               0x72, 0x75, 0x7B, 0x7E, 0x82, 0x84, 0x85, 0x86, 0x87, 0x88,
                               0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x90, 0x91, 0x92, 0x93, 0x94,
                               0x95, 0x96, 0x9E, 0xA7, 0xAC, 0xAF};
  for (int code = 0; code < 256; ++code)
    EXPECT_NE(used.count(code), holes.count(code)) << "code " << code;
}

TEST(M6805Opcodes, RegisterMemoryColumnsShareTheirRows) {
  // Each instruction of the $B0 column has the same row in the four other memory
  // columns, the opcode moved by the column's offset.
  const std::pair<Mode, int> columns[] = {{Mode::Extended, 0x10}, {Mode::Indexed16, 0x20},
                                          {Mode::IndexedX, 0x30}, {Mode::Indexed0, 0x40}};
  for (const Opcode& row : m68xx::M6805Opcodes()) {
    if (row.AddressMode != Mode::Direct || row.Code < 0xB0) continue;
    for (auto [mode, offset] : columns) {
      const Opcode* twin = FindRow(m68xx::M6805Opcodes(), row.Mnemonic, mode);
      ASSERT_NE(twin, nullptr) << row.Mnemonic;
      EXPECT_EQ(twin->Code, row.Code + offset) << row.Mnemonic;
      EXPECT_EQ(twin->Flags, row.Flags) << row.Mnemonic;
    }
  }
}

TEST(M6805Opcodes, SynonymsNameRowsOfTheTable) {
  for (const m68xx::Synonym& synonym : m68xx::M6805Synonyms()) {
    bool found = false, clash = false;
    for (const Opcode& row : m68xx::M6805Opcodes()) {
      found |= row.Mnemonic == synonym.Mnemonic;
      clash |= row.Mnemonic == synonym.Alias;
    }
    EXPECT_TRUE(found) << synonym.Alias;
    EXPECT_FALSE(clash) << synonym.Alias;
  }
}

}  // namespace
