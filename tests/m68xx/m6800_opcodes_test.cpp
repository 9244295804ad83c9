// The 6800 and 6801 opcode maps checked against their manuals: a sample of
// rows of every mode, the holes of the 6800's map, the 6801's additions, and
// the rows the two tables share.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "m68xx/m6800_opcodes.h"
#include "m68xx/m6801_opcodes.h"
#include "tests/support/opcode_rows.h"

namespace {

using m68xx::Mode;
using m68xx::Opcode;

int OperandBytes(Mode mode) {
  switch (mode) {
    case Mode::Inherent: return 0;
    case Mode::Immediate8: case Mode::Direct: case Mode::IndexedX: case Mode::Relative8: return 1;
    case Mode::Immediate16: case Mode::Extended: return 2;
    default: return -1;
  }
}

struct ManualRow {
  std::string_view Mnemonic;
  Mode AddressMode;
  uint8_t Code, Bytes, Cycles6800, Cycles6801;
};

// Cycles from both manuals; 0 where the 6800 lacks the instruction.
const ManualRow ManualRows[] = {
    {"NOP", Mode::Inherent, 0x01, 1, 2, 2},       {"INX", Mode::Inherent, 0x08, 1, 4, 3},
    {"TSX", Mode::Inherent, 0x30, 1, 4, 3},       {"PULA", Mode::Inherent, 0x32, 1, 4, 4},
    {"PSHB", Mode::Inherent, 0x37, 1, 4, 3},      {"RTS", Mode::Inherent, 0x39, 1, 5, 5},
    {"RTI", Mode::Inherent, 0x3B, 1, 10, 10},     {"WAI", Mode::Inherent, 0x3E, 1, 9, 9},
    {"SWI", Mode::Inherent, 0x3F, 1, 12, 12},     {"ASLA", Mode::Inherent, 0x48, 1, 2, 2},
    {"CLRB", Mode::Inherent, 0x5F, 1, 2, 2},      {"BRA", Mode::Relative8, 0x20, 2, 4, 3},
    {"BLE", Mode::Relative8, 0x2F, 2, 4, 3},      {"BSR", Mode::Relative8, 0x8D, 2, 8, 6},
    {"NEG", Mode::IndexedX, 0x60, 2, 7, 6},       {"JMP", Mode::IndexedX, 0x6E, 2, 4, 3},
    {"CLR", Mode::Extended, 0x7F, 3, 6, 6},       {"JMP", Mode::Extended, 0x7E, 3, 3, 3},
    {"SUBA", Mode::Immediate8, 0x80, 2, 2, 2},    {"CPX", Mode::Immediate16, 0x8C, 3, 3, 4},
    {"LDS", Mode::Immediate16, 0x8E, 3, 3, 3},    {"STAA", Mode::Direct, 0x97, 2, 4, 3},
    {"CPX", Mode::Direct, 0x9C, 2, 4, 5},         {"STS", Mode::Direct, 0x9F, 2, 5, 4},
    {"LDAA", Mode::IndexedX, 0xA6, 2, 5, 4},      {"STAA", Mode::IndexedX, 0xA7, 2, 6, 4},
    {"JSR", Mode::IndexedX, 0xAD, 2, 8, 6},       {"STS", Mode::IndexedX, 0xAF, 2, 7, 5},
    {"ADDA", Mode::Extended, 0xBB, 3, 4, 4},      {"JSR", Mode::Extended, 0xBD, 3, 9, 6},
    {"LDX", Mode::Immediate16, 0xCE, 3, 3, 3},    {"ORAB", Mode::Direct, 0xDA, 2, 3, 3},
    {"STX", Mode::IndexedX, 0xEF, 2, 7, 5},       {"STX", Mode::Extended, 0xFF, 3, 6, 5},
    {"LSRD", Mode::Inherent, 0x04, 1, 0, 3},      {"ASLD", Mode::Inherent, 0x05, 1, 0, 3},
    {"BRN", Mode::Relative8, 0x21, 2, 0, 3},      {"PULX", Mode::Inherent, 0x38, 1, 0, 5},
    {"ABX", Mode::Inherent, 0x3A, 1, 0, 3},       {"PSHX", Mode::Inherent, 0x3C, 1, 0, 4},
    {"MUL", Mode::Inherent, 0x3D, 1, 0, 10},      {"SUBD", Mode::Immediate16, 0x83, 3, 0, 4},
    {"JSR", Mode::Direct, 0x9D, 2, 0, 5},         {"ADDD", Mode::IndexedX, 0xE3, 2, 0, 6},
    {"LDD", Mode::Immediate16, 0xCC, 3, 0, 3},    {"STD", Mode::Direct, 0xDD, 2, 0, 4},
    {"LDD", Mode::Extended, 0xFC, 3, 0, 5},       {"STD", Mode::IndexedX, 0xED, 2, 0, 5},
};

TEST(M6800Opcodes, RowsMatchTheManuals) {
  for (const ManualRow& want : ManualRows) {
    SCOPED_TRACE(std::string(want.Mnemonic));
    const Opcode* on6800 = FindRow(m68xx::M6800Opcodes(), want.Mnemonic, want.AddressMode);
    const Opcode* on6801 = FindRow(m68xx::M6801Opcodes(), want.Mnemonic, want.AddressMode);
    ASSERT_NE(on6801, nullptr);
    EXPECT_EQ(on6801->Code, want.Code);
    EXPECT_EQ(on6801->Bytes, want.Bytes);
    EXPECT_EQ(on6801->Cycles, want.Cycles6801);
    if (want.Cycles6800 == 0) {
      EXPECT_EQ(on6800, nullptr);
      continue;
    }
    ASSERT_NE(on6800, nullptr);
    EXPECT_EQ(on6800->Code, want.Code);
    EXPECT_EQ(on6800->Bytes, want.Bytes);
    EXPECT_EQ(on6800->Cycles, want.Cycles6800);
  }
}

TEST(M6800Opcodes, EveryRowKeepsTheMapsRules) {
  for (auto table : {m68xx::M6800Opcodes(), m68xx::M6801Opcodes()}) {
    std::set<int> seen;
    for (const Opcode& row : table) {
      SCOPED_TRACE(std::string(row.Mnemonic));
      EXPECT_TRUE(seen.insert(row.Code).second) << "opcode twice";
      EXPECT_EQ(row.Prebyte, 0);
      EXPECT_EQ(row.Bytes, 1 + OperandBytes(row.AddressMode));
      EXPECT_GT(row.Cycles, 1);
      ASSERT_EQ(row.Flags.size(), 6u);
      EXPECT_EQ(row.Flags.find_first_not_of("-*01"), std::string_view::npos);
    }
  }
}

TEST(M6800Opcodes, The6800MapHasTheManualsHolesOnly) {
  const std::set<int> holes = {
      0x00, 0x02, 0x03, 0x04, 0x05, 0x12, 0x13, 0x14, 0x15, 0x18, 0x1A, 0x1C, 0x1D, 0x1E, 0x1F,
      0x21, 0x38, 0x3A, 0x3C, 0x3D, 0x41, 0x42, 0x45, 0x4B, 0x4E, 0x51, 0x52, 0x55, 0x5B, 0x5E,
      0x61, 0x62, 0x65, 0x6B, 0x71, 0x72, 0x75, 0x7B, 0x83, 0x87, 0x8F, 0x93, 0x9D, 0xA3, 0xB3,
      0xC3, 0xC7, 0xCC, 0xCD, 0xCF, 0xD3, 0xDC, 0xDD, 0xE3, 0xEC, 0xED, 0xF3, 0xFC, 0xFD};
  std::set<int> used;
  for (const Opcode& row : m68xx::M6800Opcodes()) used.insert(row.Code);
  for (int code = 0; code < 256; ++code)
    EXPECT_NE(used.count(code), holes.count(code)) << "code " << code;
}

TEST(M6800Opcodes, The6801AddsItsInstructionsAndKeepsTheRest) {
  const std::set<int> added = {0x04, 0x05, 0x21, 0x38, 0x3A, 0x3C, 0x3D, 0x83,
                               0x93, 0x9D, 0xA3, 0xB3, 0xC3, 0xCC, 0xD3, 0xDC,
                               0xDD, 0xE3, 0xEC, 0xED, 0xF3, 0xFC, 0xFD};
  for (const Opcode& row : m68xx::M6801Opcodes()) {
    const Opcode* old = FindRow(m68xx::M6800Opcodes(), row.Mnemonic, row.AddressMode);
    SCOPED_TRACE(std::string(row.Mnemonic));
    ASSERT_EQ(old == nullptr, added.count(row.Code) == 1);
    if (old) {
      EXPECT_EQ(old->Code, row.Code);
      EXPECT_EQ(old->Bytes, row.Bytes);
    }
  }
  EXPECT_EQ(m68xx::M6801Opcodes().size(), m68xx::M6800Opcodes().size() + added.size());
}

TEST(M6800Opcodes, SharedRowsAreTheSameInBothTables) {
  for (const Opcode& shared : m68xx::m6800::SharedRows) {
    SCOPED_TRACE(std::string(shared.Mnemonic));
    for (auto table : {m68xx::M6800Opcodes(), m68xx::M6801Opcodes()}) {
      const Opcode* row = FindRow(table, shared.Mnemonic, shared.AddressMode);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->Code, shared.Code);
      EXPECT_EQ(row->Cycles, shared.Cycles);
      EXPECT_EQ(row->Flags, shared.Flags);
    }
  }
}

TEST(M6800Opcodes, SynonymsNameRowsOfTheirTable) {
  struct Family {
    std::span<const Opcode> Rows;
    std::span<const m68xx::Synonym> Synonyms;
  };
  for (Family family : {Family{m68xx::M6800Opcodes(), m68xx::M6800Synonyms()},
                        Family{m68xx::M6801Opcodes(), m68xx::M6801Synonyms()}}) {
    for (const m68xx::Synonym& synonym : family.Synonyms) {
      bool found = false, clash = false;
      for (const Opcode& row : family.Rows) {
        found |= row.Mnemonic == synonym.Mnemonic;
        clash |= row.Mnemonic == synonym.Alias;
      }
      EXPECT_TRUE(found) << synonym.Alias;
      EXPECT_FALSE(clash) << synonym.Alias;
    }
  }
}

}  // namespace
