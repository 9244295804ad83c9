// The 68HC11 opcode map checked against the reference manual: the rows of a
// sample of every mode and page, the holes of the map, and the rules every
// row must keep (length from mode and prebyte, one row per opcode).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "m68xx/hc11_opcodes.h"
#include "tests/support/opcode_rows.h"

namespace {

using m68xx::Mode;
using m68xx::Opcode;

// Operand bytes after the opcode for each mode this processor has.
int OperandBytes(Mode mode) {
  switch (mode) {
    case Mode::Inherent: return 0;
    case Mode::Immediate8: case Mode::Direct: case Mode::IndexedX:
    case Mode::IndexedY: case Mode::Relative8: return 1;
    case Mode::Immediate16: case Mode::Extended: case Mode::BitDirect:
    case Mode::BitIndexedX: case Mode::BitIndexedY: return 2;
    case Mode::BitBranchDirect: case Mode::BitBranchIndexedX:
    case Mode::BitBranchIndexedY: return 3;
    default: return -1;
  }
}

TEST(Hc11Opcodes, RowsMatchTheManual) {
  const PrebyteManualRow cases[] = {
      {"NOP", Mode::Inherent, 0x00, 0x01, 1, 2, "--------"},
      {"IDIV", Mode::Inherent, 0x00, 0x02, 1, 41, "-----*0*"},
      {"FDIV", Mode::Inherent, 0x00, 0x03, 1, 41, "-----***"},
      {"RTI", Mode::Inherent, 0x00, 0x3B, 1, 12, "********"},
      {"MUL", Mode::Inherent, 0x00, 0x3D, 1, 10, "-------*"},
      {"SWI", Mode::Inherent, 0x00, 0x3F, 1, 14, "---1----"},
      {"XGDY", Mode::Inherent, 0x18, 0x8F, 2, 4, "--------"},
      {"PULY", Mode::Inherent, 0x18, 0x38, 2, 6, "--------"},
      {"LDAA", Mode::Immediate8, 0x00, 0x86, 2, 2, "----**0-"},
      {"LDY", Mode::Immediate16, 0x18, 0xCE, 4, 4, "----**0-"},
      {"CPD", Mode::Immediate16, 0x1A, 0x83, 4, 5, "----****"},
      {"STAA", Mode::Direct, 0x00, 0x97, 2, 3, "----**0-"},
      {"JSR", Mode::Direct, 0x00, 0x9D, 2, 5, "--------"},
      {"STY", Mode::Direct, 0x18, 0xDF, 3, 5, "----**0-"},
      {"CLR", Mode::Extended, 0x00, 0x7F, 3, 6, "----0100"},
      {"CPY", Mode::Extended, 0x18, 0xBC, 4, 7, "----****"},
      {"JMP", Mode::IndexedX, 0x00, 0x6E, 2, 3, "--------"},
      {"LDY", Mode::IndexedX, 0x1A, 0xEE, 3, 6, "----**0-"},
      {"CPY", Mode::IndexedX, 0x1A, 0xAC, 3, 7, "----****"},
      {"ADDD", Mode::IndexedY, 0x18, 0xE3, 3, 7, "----****"},
      {"CPD", Mode::IndexedY, 0xCD, 0xA3, 3, 7, "----****"},
      {"CPX", Mode::IndexedY, 0xCD, 0xAC, 3, 7, "----****"},
      {"STX", Mode::IndexedY, 0xCD, 0xEF, 3, 6, "----**0-"},
      {"BSR", Mode::Relative8, 0x00, 0x8D, 2, 6, "--------"},
      {"BLE", Mode::Relative8, 0x00, 0x2F, 2, 3, "--------"},
      {"BSET", Mode::BitDirect, 0x00, 0x14, 3, 6, "----**0-"},
      {"BCLR", Mode::BitIndexedX, 0x00, 0x1D, 3, 7, "----**0-"},
      {"BSET", Mode::BitIndexedY, 0x18, 0x1C, 4, 8, "----**0-"},
      {"BRSET", Mode::BitBranchDirect, 0x00, 0x12, 4, 6, "--------"},
      {"BRCLR", Mode::BitBranchIndexedX, 0x00, 0x1F, 4, 7, "--------"},
      {"BRSET", Mode::BitBranchIndexedY, 0x18, 0x1E, 5, 8, "--------"},
  };
  ExpectRowsAsTheManual(m68xx::Hc11Opcodes(), cases);
}

TEST(Hc11Opcodes, EveryRowKeepsTheMapsRules) {
  std::set<std::pair<int, int>> seen;
  for (const Opcode& row : m68xx::Hc11Opcodes()) {
    SCOPED_TRACE(std::string(row.Mnemonic));
    EXPECT_TRUE(seen.insert({row.Prebyte, row.Code}).second) << "opcode twice";
    EXPECT_TRUE(row.Prebyte == 0 || row.Prebyte == 0x18 || row.Prebyte == 0x1A ||
                row.Prebyte == 0xCD);
    EXPECT_EQ(row.Bytes, (row.Prebyte ? 2 : 1) + OperandBytes(row.AddressMode));
    EXPECT_GT(row.Cycles, 1);
    ASSERT_EQ(row.Flags.size(), 8u);
    EXPECT_EQ(row.Flags.find_first_not_of("-*01"), std::string_view::npos);
  }
}

TEST(Hc11Opcodes, PageOneHasTheManualsHolesOnly) {
  // Unused codes, the three prebytes and TEST ($00), which is left out.
  const std::set<int> holes = {0x00, 0x18, 0x1A, 0x41, 0x42, 0x45, 0x4B, 0x4E, 0x51,
                               0x52, 0x55, 0x5B, 0x5E, 0x61, 0x62, 0x65, 0x6B, 0x71,
                               0x72, 0x75, 0x7B, 0x87, 0xC7, 0xCD};
  std::set<int> used;
  for (const Opcode& row : m68xx::Hc11Opcodes())
    if (row.Prebyte == 0) used.insert(row.Code);
  for (int code = 0; code < 256; ++code)
    EXPECT_NE(used.count(code), holes.count(code)) << "code " << code;
}

TEST(Hc11Opcodes, EveryXIndexedInstructionHasItsYForm) {
  for (const Opcode& row : m68xx::Hc11Opcodes()) {
    Mode y = row.AddressMode == Mode::IndexedX            ? Mode::IndexedY
             : row.AddressMode == Mode::BitIndexedX       ? Mode::BitIndexedY
             : row.AddressMode == Mode::BitBranchIndexedX ? Mode::BitBranchIndexedY
                                                          : row.AddressMode;
    if (y == row.AddressMode) continue;
    const Opcode* twin = FindRow(m68xx::Hc11Opcodes(), row.Mnemonic, y);
    ASSERT_NE(twin, nullptr) << row.Mnemonic;
    // The X forms behind $1A keep their length: their Y twins sit behind $CD or $18.
    EXPECT_EQ(twin->Bytes, row.Bytes + (row.Prebyte ? 0 : 1)) << row.Mnemonic;
    EXPECT_EQ(twin->Flags, row.Flags) << row.Mnemonic;
  }
}

TEST(Hc11Opcodes, SynonymsNameRowsOfTheTable) {
  for (const m68xx::Synonym& synonym : m68xx::Hc11Synonyms()) {
    bool found = false;
    for (const Opcode& row : m68xx::Hc11Opcodes()) found |= row.Mnemonic == synonym.Mnemonic;
    EXPECT_TRUE(found) << synonym.Alias;
    EXPECT_FALSE(FindRow(m68xx::Hc11Opcodes(), synonym.Alias, Mode::Inherent)) << synonym.Alias;
  }
}

}  // namespace
