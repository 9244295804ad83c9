// The 6804 family for the engine. Most of its operands live in the opcode:
// a 5-bit branch displacement, the top four bits of a 12-bit JMP/JSR address,
// the bit number, the register of short direct ($80-$83, taken when the
// address is known in pass one). [X] and [Y] are register indirect, MVI dd,#ii
// moves an immediate byte, and the shorthands (TAX, CLRA, LDXI #n ...) are
// other instructions with an implied operand. A, X and Y are predefined as
// $FF, $80 and $81; a program may define them itself. '<' and '>' change
// nothing on this processor.
#pragma once

#include "crossasm/family.h"

namespace crossasm {

const Family& M6804Family();  // as4

}  // namespace crossasm
