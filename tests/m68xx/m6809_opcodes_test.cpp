// The 6809 opcode map checked against the programming manual: a sample of rows
// from every mode and page, the holes of page 1, the rules every row keeps, and
// the memory instructions' full sets of modes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "m68xx/m6809_opcodes.h"
#include "tests/support/opcode_rows.h"

namespace {

using m68xx::Mode;
using m68xx::Opcode;

// Bytes after the opcode that every instruction of the mode has; an indexed
// row counts its postbyte, the offsets the postbyte calls for come on top.
int OperandBytes(Mode mode) {
  switch (mode) {
    case Mode::Inherent: return 0;
    case Mode::Immediate8: case Mode::Direct: case Mode::Relative8:
    case Mode::Indexed6809: case Mode::RegisterPair: case Mode::RegisterList: return 1;
    case Mode::Immediate16: case Mode::Extended: case Mode::Relative16: return 2;
    default: return -1;
  }
}

TEST(M6809Opcodes, RowsMatchTheManual) {
  const PrebyteManualRow cases[] = {
      {"NEG", Mode::Direct, 0x00, 0x00, 2, 6, "----****"},
      {"JMP", Mode::Direct, 0x00, 0x0E, 2, 3, "--------"},
      {"CLR", Mode::Extended, 0x00, 0x7F, 3, 7, "----0100"},
      {"JMP", Mode::Indexed6809, 0x00, 0x6E, 2, 3, "--------"},
      {"SYNC", Mode::Inherent, 0x00, 0x13, 1, 4, "--------"},
      {"LBRA", Mode::Relative16, 0x00, 0x16, 3, 5, "--------"},
      {"LBSR", Mode::Relative16, 0x00, 0x17, 3, 9, "--------"},
      {"ORCC", Mode::Immediate8, 0x00, 0x1A, 2, 3, "********"},
      {"EXG", Mode::RegisterPair, 0x00, 0x1E, 2, 8, "--------"},
      {"TFR", Mode::RegisterPair, 0x00, 0x1F, 2, 6, "--------"},
      {"BLE", Mode::Relative8, 0x00, 0x2F, 2, 3, "--------"},
      {"LEAY", Mode::Indexed6809, 0x00, 0x31, 2, 4, "-----*--"},
      {"LEAU", Mode::Indexed6809, 0x00, 0x33, 2, 4, "--------"},
      {"PULU", Mode::RegisterList, 0x00, 0x37, 2, 5, "--------"},
      {"RTI", Mode::Inherent, 0x00, 0x3B, 1, 15, "********"},
      {"CWAI", Mode::Immediate8, 0x00, 0x3C, 2, 20, "********"},
      {"MUL", Mode::Inherent, 0x00, 0x3D, 1, 11, "-----*-*"},
      {"SWI", Mode::Inherent, 0x00, 0x3F, 1, 19, "11-1----"},
      {"LSRA", Mode::Inherent, 0x00, 0x44, 1, 2, "----0*-*"},
      {"CLRB", Mode::Inherent, 0x00, 0x5F, 1, 2, "----0100"},
      {"SUBD", Mode::Immediate16, 0x00, 0x83, 3, 4, "----****"},
      {"BSR", Mode::Relative8, 0x00, 0x8D, 2, 7, "--------"},
      {"LDX", Mode::Immediate16, 0x00, 0x8E, 3, 3, "----**0-"},
      {"STA", Mode::Direct, 0x00, 0x97, 2, 4, "----**0-"},
      {"JSR", Mode::Indexed6809, 0x00, 0xAD, 2, 7, "--------"},
      {"ADCA", Mode::Extended, 0x00, 0xB9, 3, 5, "--*-****"},
      {"LDU", Mode::Immediate16, 0x00, 0xCE, 3, 3, "----**0-"},
      {"ADDD", Mode::Direct, 0x00, 0xD3, 2, 6, "----****"},
      {"STD", Mode::Indexed6809, 0x00, 0xED, 2, 5, "----**0-"},
      {"STU", Mode::Extended, 0x00, 0xFF, 3, 6, "----**0-"},
      {"LBRN", Mode::Relative16, 0x10, 0x21, 4, 5, "--------"},
      {"LBLE", Mode::Relative16, 0x10, 0x2F, 4, 6, "--------"},
      {"SWI2", Mode::Inherent, 0x10, 0x3F, 2, 20, "1-------"},
      {"CMPD", Mode::Immediate16, 0x10, 0x83, 4, 5, "----****"},
      {"LDY", Mode::Direct, 0x10, 0x9E, 3, 6, "----**0-"},
      {"STY", Mode::Indexed6809, 0x10, 0xAF, 3, 6, "----**0-"},
      {"LDS", Mode::Immediate16, 0x10, 0xCE, 4, 4, "----**0-"},
      {"STS", Mode::Extended, 0x10, 0xFF, 4, 7, "----**0-"},
      {"SWI3", Mode::Inherent, 0x11, 0x3F, 2, 20, "1-------"},
      {"CMPU", Mode::Direct, 0x11, 0x93, 3, 7, "----****"},
      {"CMPS", Mode::Extended, 0x11, 0xBC, 4, 8, "----****"},
  };
  ExpectRowsAsTheManual(m68xx::M6809Opcodes(), cases);
}

TEST(M6809Opcodes, EveryRowKeepsTheMapsRules) {
  std::set<std::pair<int, int>> codes;
  std::set<std::pair<std::string_view, Mode>> forms;
  for (const Opcode& row : m68xx::M6809Opcodes()) {
    SCOPED_TRACE(std::string(row.Mnemonic));
    EXPECT_TRUE(codes.insert({row.Prebyte, row.Code}).second) << "opcode twice";
    EXPECT_TRUE(forms.insert({row.Mnemonic, row.AddressMode}).second) << "mode twice";
    EXPECT_TRUE(row.Prebyte == 0 || row.Prebyte == 0x10 || row.Prebyte == 0x11);
    EXPECT_EQ(row.Bytes, (row.Prebyte ? 2 : 1) + OperandBytes(row.AddressMode));
    EXPECT_GT(row.Cycles, 1);
    ASSERT_EQ(row.Flags.size(), 8u);
    EXPECT_EQ(row.Flags.find_first_not_of("-*01"), std::string_view::npos);
  }
}

TEST(M6809Opcodes, PageOneHasTheManualsHolesOnly) {
  // Unused codes and the two prebytes.
  const std::set<int> holes = {0x01, 0x02, 0x05, 0x0B, 0x10, 0x11, 0x14, 0x15, 0x18,
                               0x1B, 0x38, 0x3E, 0x41, 0x42, 0x45, 0x4B, 0x4E, 0x51,
                               0x52, 0x55, 0x5B, 0x5E, 0x61, 0x62, 0x65, 0x6B, 0x71,
                               0x72, 0x75, 0x7B, 0x87, 0x8F, 0xC7, 0xCD, 0xCF};
  std::set<int> used;
  for (const Opcode& row : m68xx::M6809Opcodes())
    if (row.Prebyte == 0) used.insert(row.Code);
  for (int code = 0; code < 256; ++code)
    EXPECT_NE(used.count(code), holes.count(code)) << "code " << code;
}

TEST(M6809Opcodes, MemoryInstructionsHaveDirectIndexedAndExtended) {
  // The manual's columns sit $10 apart on every page: direct, indexed, extended.
  for (const Opcode& row : m68xx::M6809Opcodes()) {
    if (row.AddressMode != Mode::Direct) continue;
    SCOPED_TRACE(std::string(row.Mnemonic));
    const Opcode* indexed = FindRow(m68xx::M6809Opcodes(), row.Mnemonic, Mode::Indexed6809);
    const Opcode* extended = FindRow(m68xx::M6809Opcodes(), row.Mnemonic, Mode::Extended);
    ASSERT_NE(indexed, nullptr);
    ASSERT_NE(extended, nullptr);
    int step = row.Code < 0x80 ? 0x60 : 0x10;
    EXPECT_EQ(indexed->Code, row.Code + step);
    EXPECT_EQ(extended->Code, indexed->Code + 0x10);
    EXPECT_EQ(indexed->Prebyte, row.Prebyte);
    EXPECT_EQ(extended->Prebyte, row.Prebyte);
    EXPECT_EQ(indexed->Cycles, row.Cycles);
    EXPECT_EQ(extended->Cycles, row.Cycles + 1);
    EXPECT_EQ(extended->Flags, row.Flags);
  }
}

TEST(M6809Opcodes, SynonymsNameRowsOfTheTable) {
  std::map<std::string_view, int> rows;
  for (const Opcode& row : m68xx::M6809Opcodes()) ++rows[row.Mnemonic];
  for (const m68xx::Synonym& synonym : m68xx::M6809Synonyms()) {
    EXPECT_GT(rows[synonym.Mnemonic], 0) << synonym.Alias;
    EXPECT_EQ(rows.count(synonym.Alias), 0u) << synonym.Alias;
  }
}

}  // namespace
