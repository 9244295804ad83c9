// Decoding through the shared opcode table, the addressing modes, interrupts
// and the run loop. See cpu.h.
#include "board/cpu.h"

#include <algorithm>

#include "board/peripherals.h"
#include "m68xx/hc11_opcodes.h"

namespace board {

namespace {

using m68xx::Mode;

struct Decoded {
  Operation Run = IllegalOpcode;  // null for a prebyte: look in NextPage
  Mode AddressMode = Mode::Inherent;
  uint8_t Cycles = 3;             // the illegal trap's cost until its stacking is added
  uint8_t NextPage = 0;
};

int PageOf(uint8_t prebyte) {
  switch (prebyte) {
    case 0x18: return 1;
    case 0x1A: return 2;
    case 0xCD: return 3;
    default: return 0;
  }
}

struct DecodeTable {
  Decoded Pages[4][256];
  DecodeTable() {
    for (uint8_t prebyte : {0x18, 0x1A, 0xCD}) {
      Pages[0][prebyte].Run = nullptr;
      Pages[0][prebyte].NextPage = static_cast<uint8_t>(PageOf(prebyte));
    }
    for (const m68xx::Opcode& row : m68xx::Hc11Opcodes()) {
      Decoded& d = Pages[PageOf(row.Prebyte)][row.Code];
      if (d.Run != IllegalOpcode) continue;  // an alias of a row already decoded
      Operation run = FindOperation(row.Mnemonic);
      if (!run) continue;
      d.Run = run;
      d.AddressMode = row.AddressMode;
      d.Cycles = row.Cycles;
    }
  }
};

const DecodeTable& Table() {
  static const DecodeTable table;
  return table;
}

uint8_t Fetch8(Machine& m) { return Read8(m, m.Cpu.PC++); }

// Reads the operand bytes the mode has and says where the operand is.
Operand Resolve(Machine& m, Mode mode) {
  Operand o;
  CpuRegisters& c = m.Cpu;
  switch (mode) {
    case Mode::Immediate8: o.Address = c.PC; c.PC += 1; break;
    case Mode::Immediate16: o.Address = c.PC; c.PC += 2; break;
    case Mode::Direct: o.Address = Fetch8(m); break;
    case Mode::Extended: o.Address = Read16(m, c.PC); c.PC += 2; break;
    case Mode::IndexedX: o.Address = static_cast<uint16_t>(c.X + Fetch8(m)); break;
    case Mode::IndexedY: o.Address = static_cast<uint16_t>(c.Y + Fetch8(m)); break;
    case Mode::Relative8: {
      int8_t displacement = static_cast<int8_t>(Fetch8(m));
      o.Address = static_cast<uint16_t>(c.PC + displacement);
      break;
    }
    case Mode::BitDirect: case Mode::BitBranchDirect: o.Address = Fetch8(m); break;
    case Mode::BitIndexedX: case Mode::BitBranchIndexedX: o.Address = static_cast<uint16_t>(c.X + Fetch8(m)); break;
    case Mode::BitIndexedY: case Mode::BitBranchIndexedY: o.Address = static_cast<uint16_t>(c.Y + Fetch8(m)); break;
    default: break;  // inherent
  }
  if (mode >= Mode::BitDirect && mode <= Mode::BitBranchIndexedY) o.Mask = Fetch8(m);
  if (mode >= Mode::BitBranchDirect && mode <= Mode::BitBranchIndexedY) {
    int8_t displacement = static_cast<int8_t>(Fetch8(m));
    o.Target = static_cast<uint16_t>(c.PC + displacement);
  }
  return o;
}

// Between instructions: peripherals due, then an unmasked interrupt.
void LookBetweenInstructions(Machine& m) {
  if (m.Cycles >= m.NextEvent) ServicePeripherals(m);
  // STOP is left only through the IRQ and XIRQ pins and RESET, none of which this board drives.
  if (m.Stop != StopReason::None || m.State == CpuState::Stopped) return;
  uint16_t vector = Flag(m, FlagI) ? 0 : PendingInterruptVector(m);
  if (vector != 0) EnterInterrupt(m, vector);
}

}  // namespace

Operation FindOperation(std::string_view mnemonic) {
  for (const NamedOperation& op : Operations())
    if (op.Mnemonic == mnemonic) return op.Run;
  return nullptr;
}

void StackRegisters(Machine& m) {
  const CpuRegisters& c = m.Cpu;
  Push16(m, c.PC);
  Push16(m, c.Y);
  Push16(m, c.X);
  Push8(m, c.A);
  Push8(m, c.B);
  Push8(m, c.CCR);
}

void EnterInterrupt(Machine& m, uint16_t vector) {
  if (!m.WaitStacked) StackRegisters(m);
  m.WaitStacked = false;
  m.State = CpuState::Running;
  SetFlag(m, FlagI, true);
  m.Cpu.PC = Read16(m, vector);
  m.Cycles += 12;
}

void IllegalOpcode(Machine& m, const Operand&) {
  uint16_t at = m.InstructionStart;
  if (m.MonitorTraps && at >= RomStart && at < RomStart + m.MonitorEntries) {
    m.Cpu.PC = at;
    StopRun(m, StopReason::MonitorEntry, at);
    return;
  }
  m.Cpu.PC = at;  // the trap returns to the opcode (its prebyte, if it has one)
  EnterInterrupt(m, 0xFFF8);
}

void Step(Machine& m) {
  m.InstructionStart = m.Cpu.PC;
  const DecodeTable& table = Table();
  const Decoded* d = &table.Pages[0][Fetch8(m)];
  if (!d->Run) d = &table.Pages[d->NextPage][Fetch8(m)];
  Operand operand = Resolve(m, d->AddressMode);
  m.Cycles += d->Cycles;
  d->Run(m, operand);
}

void RunUntil(Machine& m, uint64_t limit) {
  while (m.Cycles < limit && m.Stop == StopReason::None) {
    m.Fence = std::min(limit, m.NextEvent);
    if (m.Cycles >= m.Fence) {
      LookBetweenInstructions(m);
      m.Fence = std::min(limit, m.NextEvent);
      if (m.Stop != StopReason::None) return;
    }
    if (m.State != CpuState::Running) {
      // WAI and STOP: nothing happens until the next event, or the caller's limit.
      if (m.State == CpuState::Stopped || m.NextEvent >= limit) return;
      m.Cycles = std::max(m.Cycles, m.NextEvent);
      continue;
    }
    while (m.Cycles < m.Fence) Step(m);
  }
}

}  // namespace board
