// The 68HC11 CPU core. The shared opcode table (m68xx/hc11_opcodes) is turned
// once into four pages of 256 decoded entries (no prebyte, $18, $1A, $CD):
// each entry names the operation's function, the addressing mode and the
// cycles. A step fetches the opcode (and the page's after a prebyte), resolves
// the operand's address by the mode, adds the cycles and calls the function.
// Opcodes that the table does not hold take the illegal opcode trap.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "board/machine.h"
#include "m68xx/opcode.h"

namespace board {

// What the addressing mode found: immediate operands are read at Address too.
struct Operand {
  uint16_t Address = 0;  // the operand (or the immediate bytes); for branches, the target
  uint8_t Mask = 0;      // the bit instructions' mask
  uint16_t Target = 0;   // BRSET/BRCLR's branch target
};

using Operation = void (*)(Machine& m, const Operand& operand);

// One operation by the mnemonic the manual gives it.
struct NamedOperation {
  std::string_view Mnemonic;
  Operation Run;
};

// Every operation of the instruction set (operations.cpp), aliases included.
std::span<const NamedOperation> Operations();
// The operation for mnemonic, or null.
Operation FindOperation(std::string_view mnemonic);

// Executes one instruction (or takes the interrupt waiting).
void Step(Machine& m);
// Runs until the clock reaches limit, the CPU waits with nothing due, or a stop.
void RunUntil(Machine& m, uint64_t limit);
// Pushes PC, Y, X, A, B and CCR, as an interrupt does.
void StackRegisters(Machine& m);
// Stacks the registers (unless WAI did) and jumps through vector.
void EnterInterrupt(Machine& m, uint16_t vector);
// The illegal opcode trap, or a monitor entry point when the monitor owns the ROM.
void IllegalOpcode(Machine& m, const Operand& operand);

// ---- Helpers the operations share ----------------------------------------------

inline void Push8(Machine& m, uint8_t value) {
  if (m.MonitorTraps && InRegisterBlock(m, m.Cpu.SP)) StopRun(m, StopReason::StackIntoRegisters, m.Cpu.SP);
  else Write8(m, m.Cpu.SP, value);
  --m.Cpu.SP;
}
inline void Push16(Machine& m, uint16_t value) {
  Push8(m, static_cast<uint8_t>(value));
  Push8(m, static_cast<uint8_t>(value >> 8));
}
inline uint8_t Pull8(Machine& m) { return Read8(m, ++m.Cpu.SP); }
inline uint16_t Pull16(Machine& m) {
  uint8_t high = Pull8(m);
  return static_cast<uint16_t>(high << 8 | Pull8(m));
}
inline void SetFlag(Machine& m, uint8_t flag, bool on) {
  m.Cpu.CCR = static_cast<uint8_t>(on ? (m.Cpu.CCR | flag) : (m.Cpu.CCR & ~flag));
}
inline bool Flag(const Machine& m, uint8_t flag) { return (m.Cpu.CCR & flag) != 0; }

}  // namespace board
