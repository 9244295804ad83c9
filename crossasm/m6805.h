// The 6805 family for the engine (6805, 146805, 68HC05: one table with STOP,
// WAIT and MUL). Its own operand forms are the bit instructions (bit number in
// the opcode) and indexed addressing in three sizes: ,X with no offset, an
// 8-bit and a 16-bit offset, chosen as the freeware does: 0 takes no offset,
// a known offset under $100 one byte, a larger or forward one two bytes.
// Read-modify-write instructions have direct and 8-bit offsets only.
#pragma once

#include "crossasm/family.h"

namespace crossasm {

const Family& M6805Family();  // as5

}  // namespace crossasm
