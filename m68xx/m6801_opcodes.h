// The 6801's opcode map (the 6803 runs the same code): the 6800's instructions
// on a faster bus, plus the double accumulator D, ABX, MUL, PSHX, PULX, BRN and
// JSR direct. It keeps the 6800 rows whose facts did not change and lists the
// rest itself. Flags are in the manual's column order: H I N Z V C.
#pragma once

#include <span>

#include "m68xx/opcode.h"

namespace m68xx {

// Every 6801 opcode, one row each.
std::span<const Opcode> M6801Opcodes();

// The 6800's other names, and LSLD for ASLD.
std::span<const Synonym> M6801Synonyms();

}  // namespace m68xx
