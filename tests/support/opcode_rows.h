// Looking up one row of an opcode map by what a source line names: the
// mnemonic and the addressing mode. The opcode-map tests of every family
// check rows found this way against the manuals.
#pragma once

#include <span>
#include <string_view>

#include "m68xx/opcode.h"

// The row of table for mnemonic in mode, or nullptr when the table has none.
inline const m68xx::Opcode* FindRow(std::span<const m68xx::Opcode> table, std::string_view mnemonic,
                                    m68xx::Mode mode) {
  for (const m68xx::Opcode& row : table)
    if (row.Mnemonic == mnemonic && row.AddressMode == mode) return &row;
  return nullptr;
}
