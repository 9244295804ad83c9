// The 6809's whole opcode map as one table, laid out like the programming
// manual's: page 1 (no prebyte), then the prebytes $10 and $11, each in opcode
// order. The as9 assembler encodes from these rows; an indexed row gives the
// opcode and postbyte only, and the cycles before the postbyte's extra cost.
#pragma once

#include <span>

#include "m68xx/opcode.h"

namespace m68xx {

// Every 6809 opcode, one row for each mnemonic and addressing mode.
std::span<const Opcode> M6809Opcodes();

// Other names the assembler accepts for the same rows (LSL for ASL, CPX for CMPX ...).
std::span<const Synonym> M6809Synonyms();

}  // namespace m68xx
