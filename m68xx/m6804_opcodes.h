// The 6804's opcode map, and the instructions its assembler writes with other
// ones (TAX is STA $80, CLRA is SUB $FF, LDXI #n is MVI $80,#n ...). X and Y
// are the bytes $80 and $81, A is $FF. The rows carry no cycle counts and no
// flags: the assembler's listing shows none for this processor.
#pragma once

#include <span>
#include <string_view>

#include "m68xx/opcode.h"

namespace m68xx {

// Every 6804 opcode, one row each; the bit instructions stand for their eight
// opcodes (bit n adds n), the branches and JMP/JSR for their operand's bits too.
std::span<const Opcode> M6804Opcodes();

// Other names for the same rows (BHS for BCC, ADDA for ADD ...).
std::span<const Synonym> M6804Synonyms();

// An instruction written as another with the operand it implies: TAX is STA
// on $80 (short direct), CLRA is SUB on $FF (direct), CLRX is MVI $80,#0,
// NOP is BEQ to the next byte.
struct Shorthand {
  std::string_view Name;      // upper case, as written in sources
  std::string_view Mnemonic;  // the table row it assembles to
  Mode AddressMode;           // that row's mode
  uint8_t Address;            // the register it names ($80 X, $81 Y, $FF A); 0 for NOP
  bool TakesOperand;          // LDXI #n: the source's operand is MVI's data (else 0)
};

std::span<const Shorthand> M6804Shorthands();

}  // namespace m68xx
