// The memory map: which memory answers each address, rebuilt as a page table
// whenever INIT, PPROG or CONFIG moves or hides something. The register block
// beats internal RAM, which beats the EEPROM, which beats external memory, as
// on the chip; the pages where they meet, and every page that needs more than
// a plain store, are left null so Read8 and Write8 come here.
#include <array>
#include <cstring>

#include "board/machine.h"
#include "board/peripherals.h"

namespace board {

namespace {

// Reads of the open bus: the pull-ups give $FF.
constexpr std::array<uint8_t, 256> OpenBusPage = [] {
  std::array<uint8_t, 256> page{};
  page.fill(0xFF);
  return page;
}();

constexpr uint8_t ConfigEeon = 0x01;  // CONFIG's bit that enables the EEPROM array

bool EepromOn(const Machine& m) { return (m.Registers[CONFIG] & ConfigEeon) != 0; }

// While EELAT is set the array's reads are not valid.
bool EepromVisible(const Machine& m) { return EepromOn(m) && !(m.Registers[PPROG] & PprogLatch); }

bool InInternalRam(const Machine& m, uint16_t address) {
  return static_cast<uint16_t>(address - m.RamBase) < InternalRamSize;
}

// The memory behind address when it is not a register: null for the open bus.
const uint8_t* MemoryAt(const Machine& m, uint16_t address) {
  if (InInternalRam(m, address)) return &m.InternalRam[address - m.RamBase];
  if (address >= EepromStart && address <= EepromEnd && EepromVisible(m)) return &m.Eeprom[address - EepromStart];
  if (address >= ExternalRamStart && address <= ExternalRamEnd) return &m.ExternalRam[address - ExternalRamStart];
  if (address >= RomStart) return &m.Rom[address - RomStart];
  return nullptr;
}

// A page is plain when one memory covers all of it and nothing overlays it.
void MapPage(Machine& m, int page) {
  uint16_t first = static_cast<uint16_t>(page << 8), last = static_cast<uint16_t>(first | 0xFF);
  m.ReadPages[page] = nullptr;
  m.WritePages[page] = nullptr;
  bool registers = InRegisterBlock(m, first) || InRegisterBlock(m, last) ||
                   (m.RegisterBase >= first && m.RegisterBase <= last);
  bool ram = InInternalRam(m, first) || InInternalRam(m, last) || (m.RamBase >= first && m.RamBase <= last);
  if (registers || (ram && !(InInternalRam(m, first) && InInternalRam(m, last)))) return;
  const uint8_t* memory = MemoryAt(m, first);
  if (!memory) {
    m.ReadPages[page] = OpenBusPage.data();
    return;
  }
  m.ReadPages[page] = memory;
  bool writable = ram || (first >= ExternalRamStart && last <= ExternalRamEnd);
  if (writable) m.WritePages[page] = const_cast<uint8_t*>(memory);
}

}  // namespace

bool InRegisterBlock(const Machine& m, uint16_t address) {
  return static_cast<uint16_t>(address - m.RegisterBase) < RegisterBlockSize;
}

void MapPages(Machine& m) {
  for (int page = 0; page < 256; ++page) MapPage(m, page);
}

uint8_t ReadSlow(Machine& m, uint16_t address) {
  if (InRegisterBlock(m, address)) return ReadRegister(m, static_cast<uint8_t>(address - m.RegisterBase));
  const uint8_t* memory = MemoryAt(m, address);
  return memory ? *memory : 0xFF;
}

void WriteSlow(Machine& m, uint16_t address, uint8_t value) {
  if (InRegisterBlock(m, address)) {
    WriteRegister(m, static_cast<uint8_t>(address - m.RegisterBase), value);
  } else if (InInternalRam(m, address)) {
    m.InternalRam[address - m.RamBase] = value;
  } else if (address >= EepromStart && address <= EepromEnd && EepromOn(m)) {
    WriteEepromAddress(m, address, value);
  } else if (address >= ExternalRamStart && address <= ExternalRamEnd) {
    m.ExternalRam[address - ExternalRamStart] = value;
  } else if (address >= RomStart) {
    if (m.MonitorTraps) StopRun(m, StopReason::RomWrite, address);  // the ROM itself ignores it
  }
}

uint8_t Peek(const Machine& m, uint16_t address) {
  if (InRegisterBlock(m, address)) return PeekRegister(m, static_cast<uint8_t>(address - m.RegisterBase));
  const uint8_t* memory = MemoryAt(m, address);
  return memory ? *memory : 0xFF;
}

bool StoreDirect(Machine& m, uint16_t address, uint8_t value) {
  if (InRegisterBlock(m, address)) return false;
  if (address >= EepromStart && address <= EepromEnd) {
    m.Eeprom[address - EepromStart] = value;
    return true;
  }
  uint8_t* memory = const_cast<uint8_t*>(MemoryAt(m, address));
  if (!memory) return false;
  *memory = value;
  return true;
}

void PowerOn(Machine& m) {
  std::memset(m.InternalRam, 0xFF, sizeof m.InternalRam);
  std::memset(m.ExternalRam, 0xFF, sizeof m.ExternalRam);
  std::memset(m.Eeprom, 0xFF, sizeof m.Eeprom);  // an erased array
  m.Cycles = 0;
  Reset(m);
}

void Reset(Machine& m) {
  m.ResetCycle = m.Cycles;
  m.RamBase = 0x0000;
  m.RegisterBase = 0x1000;
  m.InitWritten = false;
  ResetPeripherals(m);
  MapPages(m);
  m.Cpu = CpuRegisters{};
  m.Cpu.CCR = FlagS | FlagX | FlagI;  // interrupts masked, STOP disabled
  m.State = CpuState::Running;
  m.WaitStacked = false;
  m.Cpu.PC = Read16(m, 0xFFFE);
  m.Stop = StopReason::None;
  RequestAttention(m);
}

}  // namespace board
