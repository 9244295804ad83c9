// The 68HC11's whole opcode map as one table, laid out like the reference
// manual's: page 1 (no prebyte), then the prebytes $18, $1A and $CD, each in
// opcode order. The as11 assembler encodes from these rows and the board's CPU
// decodes through them, so a length or a cycle count is written only here.
#pragma once

#include <span>

#include "m68xx/opcode.h"

namespace m68xx {

// Every 68HC11 opcode, one row each (TEST, usable only in test mode, is left out).
std::span<const Opcode> Hc11Opcodes();

// Other names the assembler accepts for the same rows (LSL for ASL, BHS for BCC ...).
std::span<const Synonym> Hc11Synonyms();

}  // namespace m68xx
