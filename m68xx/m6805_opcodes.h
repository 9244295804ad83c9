// The 6805's opcode map, with the 146805's and 68HC05's STOP and WAIT and the
// 68HC05's MUL: one table serves all three, as one assembler does. Cycles are
// the NMOS 6805's. Flags are in the manual's column order: H I N Z C.
#pragma once

#include <span>

#include "m68xx/opcode.h"

namespace m68xx {

// Every 6805 opcode, one row each; BRSET, BRCLR, BSET and BCLR stand for
// their eight opcodes each (bit n adds 2n).
std::span<const Opcode> M6805Opcodes();

// The other names the 6805's assembler accepts (BHS for BCC, LSL for ASL, CMPX for CPX ...).
std::span<const Synonym> M6805Synonyms();

}  // namespace m68xx
