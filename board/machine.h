// The simulated 68HC11E9 computer of an evaluation board in expanded mode: the
// CPU's registers, the memory map and the clock in E cycles (2 MHz).
// Internal RAM (512 bytes) and the 64-byte register block sit where INIT puts
// them ($0000 and $1000 after reset), external RAM at $2000-$7FFF, EEPROM at
// $B600-$B7FF and the ROM at $E000-$FFFF; every other address is open bus
// (reads $FF, writes ignored). Reads and writes go through a table of 256-byte
// pages: a page of plain memory is used in place, a null page takes the slow
// path in memory_map.cpp (registers, EEPROM and ROM writes, the open bus).
// The run loop executes instructions until the clock reaches Fence; anything
// that needs a look between instructions (an event due, an interrupt
// unmasked, a stop) pulls Fence down, so the fast path tests one number.
#pragma once

#include <cstdint>

namespace board {

constexpr uint32_t EClockHz = 2'000'000;
constexpr uint64_t NsPerCycle = 1'000'000'000 / EClockHz;
constexpr uint64_t NoEvent = ~uint64_t{0};
constexpr int InternalRamSize = 512;
constexpr int RegisterBlockSize = 64;
constexpr uint16_t ExternalRamStart = 0x2000, ExternalRamEnd = 0x7FFF;
constexpr uint16_t EepromStart = 0xB600, EepromEnd = 0xB7FF;
constexpr uint16_t RomStart = 0xE000;
constexpr int EepromSize = EepromEnd - EepromStart + 1;
constexpr int RomSize = 0x10000 - RomStart;
constexpr int ProtectedCycles = 64;  // time-protected registers take writes this long after reset

// Offsets of the registers in the block, as the data sheet names them.
enum Register : uint8_t {
  PORTA = 0x00, PIOC = 0x02, PORTC = 0x03, PORTB = 0x04, PORTCL = 0x05, DDRC = 0x07, PORTD = 0x08,
  DDRD = 0x09, PORTE = 0x0A, CFORC = 0x0B, OC1M = 0x0C, OC1D = 0x0D, TCNTH = 0x0E, TCNTL = 0x0F,
  TOC1 = 0x16, TOC2 = 0x18, TOC3 = 0x1A, TOC4 = 0x1C, TI4O5 = 0x1E, TCTL1 = 0x20, TCTL2 = 0x21,
  TMSK1 = 0x22, TFLG1 = 0x23, TMSK2 = 0x24, TFLG2 = 0x25, PACTL = 0x26, PACNT = 0x27, SPCR = 0x28,
  SPSR = 0x29, SPDR = 0x2A, BAUD = 0x2B, SCCR1 = 0x2C, SCCR2 = 0x2D, SCSR = 0x2E, SCDR = 0x2F,
  ADCTL = 0x30, BPROT = 0x35, OPTION = 0x39, COPRST = 0x3A, PPROG = 0x3B, HPRIO = 0x3C,
  INIT = 0x3D, TEST1 = 0x3E, CONFIG = 0x3F,
};

// Condition code register bits.
constexpr uint8_t FlagS = 0x80, FlagX = 0x40, FlagH = 0x20, FlagI = 0x10;
constexpr uint8_t FlagN = 0x08, FlagZ = 0x04, FlagV = 0x02, FlagC = 0x01;

struct CpuRegisters {
  uint8_t A = 0, B = 0;     // accumulators; D is A:B
  uint16_t X = 0, Y = 0;    // index registers
  uint16_t SP = 0;          // stack pointer: the next free byte
  uint16_t PC = 0;          // the next instruction
  uint8_t CCR = 0xD0;       // S X H I N Z V C
  uint16_t D() const { return static_cast<uint16_t>(A << 8 | B); }
  void SetD(uint16_t d) { A = static_cast<uint8_t>(d >> 8); B = static_cast<uint8_t>(d); }
};

enum class CpuState : uint8_t { Running, Waiting, Stopped };  // executing, in WAI, in STOP

// Why the run loop handed the machine back to whoever runs it.
enum class StopReason : uint8_t {
  None,
  MonitorEntry,        // the CPU reached one of the monitor's entry points (EntryIndex)
  RomWrite,            // the program wrote to the ROM (FaultAddress)
  StackIntoRegisters,  // a push reached the register block (FaultAddress)
  LineStop,            // Ctrl-X arrived on the line
};

// Where the SCI's bytes come from and go to: the board's line.
struct SerialLink {
  virtual ~SerialLink() = default;
  // True when a received byte waits; NextByte takes it.
  virtual bool ByteWaiting() = 0;
  virtual uint8_t NextByte() = 0;
  // Sends one byte; false when the line cannot take it now (try again later).
  virtual bool PutByte(uint8_t byte) = 0;
  // E cycles one character takes at the line's speed; 0 when the line is unpaced.
  virtual uint32_t ByteCycles() = 0;
};

struct EepromRecord {
  uint16_t LatchedAddress = 0;  // the EEPROM address written while EELAT was set
  uint8_t LatchedData = 0xFF;   // the byte written there
  bool Latched = false;         // an address has been latched since EELAT went up
  uint64_t PumpStart = 0;       // the cycle at which EEPGM went up
};

struct SciRecord {
  uint8_t Received = 0;         // the receive data register
  uint8_t Transmit = 0;         // the transmit data register, waiting for the shifter
  bool TransmitWaiting = false; // Transmit holds a byte (TDRE clear)
  uint8_t Shifting = 0;         // the byte in the transmit shift register
  bool ShifterBusy = false;     // Shifting is on its way out
  uint64_t ShiftDoneAt = NoEvent;   // when the shifter finishes (or retries a full line)
  uint64_t NextArrivalAt = NoEvent; // when the line's next byte lands in the receiver
  uint64_t ReceiverFreeAt = 0;  // a byte cannot land before this (one character after the last)
};

struct TimerRecord {
  uint64_t Base = 0;            // the cycle at which TCNT was 0 at this prescale
  uint32_t Prescale = 1;        // E cycles per TCNT count (PR1:PR0)
  uint64_t NextRti = NoEvent;   // the next real-time interrupt tick
  uint64_t NextOverflow = NoEvent;  // the next TCNT roll-over
  uint64_t NextCompare[5] = {NoEvent, NoEvent, NoEvent, NoEvent, NoEvent};  // TOC1..TOC5 matches
};

struct Machine {
  CpuRegisters Cpu;
  CpuState State = CpuState::Running;
  bool WaitStacked = false;     // WAI has stacked the registers already
  uint64_t Cycles = 0;          // E cycles since power-on
  uint64_t ResetCycle = 0;      // the cycle of the last reset
  uint64_t NextEvent = 0;       // the earliest cycle a peripheral needs a look
  uint64_t Fence = 0;           // the run loop's fast path ends here
  uint16_t InstructionStart = 0;  // address of the instruction being executed

  const uint8_t* ReadPages[256];  // page -> its bytes, or null for the slow path
  uint8_t* WritePages[256];       // page -> its bytes, or null for the slow path
  uint16_t RamBase = 0x0000;      // where INIT put the internal RAM
  uint16_t RegisterBase = 0x1000; // where INIT put the register block
  bool InitWritten = false;       // INIT takes one write, in the first 64 cycles

  uint8_t InternalRam[InternalRamSize];
  uint8_t Registers[RegisterBlockSize];  // stored values of the plain registers
  uint8_t ExternalRam[ExternalRamEnd - ExternalRamStart + 1];
  uint8_t Eeprom[EepromSize];
  uint8_t Rom[RomSize];
  uint8_t PortEInputs = 0;       // what port E's pins read

  EepromRecord EepromState;
  SciRecord Sci;
  TimerRecord Timer;
  SerialLink* Link = nullptr;    // the SCI's line, or none

  bool MonitorTraps = false;     // the built-in monitor: entries and faults stop the run
  uint16_t MonitorEntries = 0;   // entry points at RomStart .. RomStart+MonitorEntries-1
  StopReason Stop = StopReason::None;
  uint16_t StopAddress = 0;      // the entry reached, or the address a fault wrote to
};

// ---- Memory map (memory_map.cpp) ---------------------------------------------

// Power-on: memory to its blank state, the registers and the CPU through reset.
void PowerOn(Machine& m);
// The RESET line: registers to their reset values, the CPU from the reset vector.
void Reset(Machine& m);
// Rebuilds the page table after INIT, PPROG or CONFIG changed the map.
void MapPages(Machine& m);
uint8_t ReadSlow(Machine& m, uint16_t address);
void WriteSlow(Machine& m, uint16_t address, uint8_t value);
// What the bus would show at address, without reading side effects (dumps, MD).
uint8_t Peek(const Machine& m, uint16_t address);
// Stores into whatever memory backs address, ROM included (loading a ROM image,
// the monitor's own set-up); false for the open bus and the register block.
bool StoreDirect(Machine& m, uint16_t address, uint8_t value);
bool InRegisterBlock(const Machine& m, uint16_t address);

inline uint8_t Read8(Machine& m, uint16_t address) {
  const uint8_t* page = m.ReadPages[address >> 8];
  return page ? page[address & 0xFF] : ReadSlow(m, address);
}
inline void Write8(Machine& m, uint16_t address, uint8_t value) {
  uint8_t* page = m.WritePages[address >> 8];
  if (page) page[address & 0xFF] = value;
  else WriteSlow(m, address, value);
}
inline uint16_t Read16(Machine& m, uint16_t address) {
  return static_cast<uint16_t>(Read8(m, address) << 8 | Read8(m, static_cast<uint16_t>(address + 1)));
}
inline void Write16(Machine& m, uint16_t address, uint16_t value) {
  Write8(m, address, static_cast<uint8_t>(value >> 8));
  Write8(m, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value));
}

// Something needs a look before the next instruction.
inline void RequestAttention(Machine& m) { m.NextEvent = 0; m.Fence = 0; }
// A peripheral event is due at cycle.
inline void ScheduleEvent(Machine& m, uint64_t cycle) {
  if (cycle < m.NextEvent) m.NextEvent = cycle;
  if (cycle < m.Fence) m.Fence = cycle;
}
// Ends the run at the next instruction boundary.
inline void StopRun(Machine& m, StopReason reason, uint16_t address) {
  if (m.Stop != StopReason::None) return;
  m.Stop = reason;
  m.StopAddress = address;
  RequestAttention(m);
}

}  // namespace board
