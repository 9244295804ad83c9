// Looking up one row of an opcode map by what a source line names: the
// mnemonic and the addressing mode. The opcode-map tests of every family
// check rows found this way against the manuals; for the families with
// prebytes, a whole sample of manual rows at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "m68xx/opcode.h"

// The row of table for mnemonic in mode, or nullptr when the table has none.
inline const m68xx::Opcode* FindRow(std::span<const m68xx::Opcode> table, std::string_view mnemonic,
                                    m68xx::Mode mode) {
  for (const m68xx::Opcode& row : table)
    if (row.Mnemonic == mnemonic && row.AddressMode == mode) return &row;
  return nullptr;
}

// One row as a manual with prebytes prints it (68HC11, 6809).
struct PrebyteManualRow {
  std::string_view Mnemonic;
  m68xx::Mode AddressMode;
  uint8_t Prebyte, Code, Bytes, Cycles;
  std::string_view Flags;
};

// Each of the manual's rows is in table, with its prebyte, code, length, cycles and flags.
inline void ExpectRowsAsTheManual(std::span<const m68xx::Opcode> table, std::span<const PrebyteManualRow> manual) {
  for (const PrebyteManualRow& want : manual) {
    SCOPED_TRACE(std::string(want.Mnemonic));
    const m68xx::Opcode* row = FindRow(table, want.Mnemonic, want.AddressMode);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Prebyte, want.Prebyte);
    EXPECT_EQ(row->Code, want.Code);
    EXPECT_EQ(row->Bytes, want.Bytes);
    EXPECT_EQ(row->Cycles, want.Cycles);
    EXPECT_EQ(row->Flags, want.Flags);
  }
}
