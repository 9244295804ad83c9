// The monitor's commands and its side of running a program. See monitor.h.
#include "board/monitor.h"

#include <cstdio>
#include <cstring>

#include "board/cpu.h"
#include "board/peripherals.h"

namespace board {

namespace {

constexpr uint16_t VectorSlots = 0x00C4;  // RAM: JMP slots for $FFD6 .. $FFFC
constexpr int VectorCount = 20;           // every vector but RESET
constexpr uint8_t EntryOpcode = 0x41;     // an unused opcode: the CPU traps into the monitor
constexpr uint64_t SettleCycles = EClockHz / 4;  // input after S9 is swallowed this long
constexpr int DefaultDumpLines = 8;       // MD with one address shows this many lines of 16
constexpr uint16_t DefaultStack = 0x01FF;

const char* const VectorNames[VectorCount] = {
    "SCI", "SPI", "PAI", "PAOV", "TOF", "TOC5", "TOC4", "TOC3", "TOC2", "TOC1",
    "TIC3", "TIC2", "TIC1", "RTI", "IRQ", "XIRQ", "SWI", "illegal opcode", "COP", "clock monitor",
};
constexpr int SwiEntry = 17, IllegalEntry = 18;  // entry n serves vector n - 1

void Say(Monitor& mon, const char* text) { mon.Out->Send(text, static_cast<int>(std::strlen(text))); }

template <class... Args>
void Sayf(Monitor& mon, const char* format, Args... args) {
  char text[128];
  int n = std::snprintf(text, sizeof text, format, args...);
  mon.Out->Send(text, n < 0 ? 0 : (n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1));
}

void Prompt(Monitor& mon) { Say(mon, "> "); }

void ShowRegisters(Monitor& mon) {
  const CpuRegisters& r = mon.User;
  Sayf(mon, "PC=%04X A=%02X B=%02X X=%04X Y=%04X SP=%04X CCR=%02X\r\n", r.PC, r.A, r.B, r.X, r.Y, r.SP, r.CCR);
}

// ---- EEPROM, driven through PPROG as the monitor's own routine would ----------

void StartEepromOperation(Machine& m, uint16_t address, uint8_t value, bool erase) {
  WritePprog(m, erase ? (PprogByte | PprogErase | PprogLatch) : PprogLatch);
  WriteEepromAddress(m, address, value);
  WritePprog(m, static_cast<uint8_t>(m.Registers[PPROG] | PprogPump));
}

// Ends an operation whose 10 ms are over and starts the program step an erase was for.
void AdvanceEeprom(Monitor& mon) {
  Machine& m = *mon.M;
  uint64_t end = m.EepromState.PumpStart + EepromOperationCycles;
  if (!EepromBusy(m) || m.Cycles < end) return;
  WritePprog(m, 0);
  if (!mon.Pending.Waiting) return;
  mon.Pending.Waiting = false;
  StartEepromOperation(m, mon.Pending.Address, mon.Pending.Value, false);
  m.EepromState.PumpStart = end;  // the routine programs the moment the erase ends, however late the host looks
}

// Lets the clock run on to the end of whatever the EEPROM is doing.
void WaitForEeprom(Monitor& mon) {
  Machine& m = *mon.M;
  while (EepromBusy(m)) {
    uint64_t end = m.EepromState.PumpStart + EepromOperationCycles;
    if (m.Cycles < end) m.Cycles = end;
    AdvanceEeprom(mon);
  }
}

// A byte for the EEPROM: erased first when it needs bits set, then programmed.
// Busy, the write is lost unless the caller waits (MM, or an unpaced line).
void WriteEepromByte(Monitor& mon, uint16_t address, uint8_t value, bool wait) {
  Machine& m = *mon.M;
  AdvanceEeprom(mon);
  if (wait) WaitForEeprom(mon);
  if (EepromBusy(m)) return;
  uint8_t old = m.Eeprom[address - EepromStart];
  if (old == value || EepromProtected(m, address)) return;
  bool erase = (old & value) != value;
  if (erase) mon.Pending = PendingProgram{true, address, value};
  StartEepromOperation(m, address, value, erase);
  if (wait) WaitForEeprom(mon);
}

// Stores as the monitor does: EEPROM by its routine, the ROM not at all.
void MonitorStore(Monitor& mon, uint16_t address, uint8_t value, bool wait) {
  Machine& m = *mon.M;
  if (address >= EepromStart && address <= EepromEnd) WriteEepromByte(mon, address, value, wait);
  else if (address < RomStart) Write8(m, address, value);
}

// ---- LOAD ------------------------------------------------------------------------

void StartLoad(Monitor& mon) {
  StartReading(mon.Reader);
  std::memset(mon.Written, 0, sizeof mon.Written);
  mon.Mode = MonitorMode::Load;
}

// The first address the load stored that does not hold its byte now, or -1.
int FirstBadAddress(Monitor& mon) {
  for (int a = 0; a < 65536; ++a) {
    if (!(mon.Written[a >> 3] & (1 << (a & 7)))) continue;
    if (InRegisterBlock(*mon.M, static_cast<uint16_t>(a))) continue;  // registers read back what they are
    if (Peek(*mon.M, static_cast<uint16_t>(a)) != mon.Expected[a]) return a;
  }
  return -1;
}

void ReportLoad(Monitor& mon) {
  WaitForEeprom(mon);  // the last byte's 10 ms are over by now in any case
  const SRecordReader& r = mon.Reader;
  int bad = FirstBadAddress(mon);
  if (r.ChecksumFailed) Sayf(mon, "\r\nchecksum error at %04X\r\n", r.FailedAddress);
  else if (r.ReceiveFailed) Say(mon, "\r\nrcv error\r\n");
  else if (bad >= 0) Sayf(mon, "\r\nverify error at %04X\r\n", bad);
  else Say(mon, "\r\ndone\r\n");
  Prompt(mon);
  mon.Mode = MonitorMode::Command;
}

void LoadByte(Monitor& mon, uint8_t c) {
  if (c == 0x18 || c == 0x03) {  // Ctrl-X or Ctrl-C gives up the load
    Say(mon, "\r\nload aborted\r\n");
    Prompt(mon);
    mon.Mode = MonitorMode::Command;
    return;
  }
  ReadRecordByte(mon.Reader, c, mon);
}

// ---- Commands --------------------------------------------------------------------

// Reads one hex number of at most maxDigits from text; false when there is none.
bool ParseHex(const char*& text, unsigned& value, int maxDigits = 4) {
  while (*text == ' ') ++text;
  int digits = 0;
  value = 0;
  for (; HexValue(static_cast<uint8_t>(*text)) >= 0; ++text, ++digits)
    value = value << 4 | static_cast<unsigned>(HexValue(static_cast<uint8_t>(*text)));
  return digits > 0 && digits <= maxDigits && (*text == ' ' || *text == '\0');
}

bool ParseAddress(const char*& text, uint16_t& address) {
  unsigned value = 0;
  if (!ParseHex(text, value)) return false;
  address = static_cast<uint16_t>(value);
  return true;
}

bool AtEnd(const char* text) {
  while (*text == ' ') ++text;
  return *text == '\0';
}

void DumpLine(Monitor& mon, unsigned start) {
  char out[96];
  int n = std::snprintf(out, sizeof out, "%04X ", start & 0xFFFF);
  for (unsigned i = 0; i < 16; ++i) n += std::snprintf(out + n, sizeof out - n, " %02X", Peek(*mon.M, (start + i) & 0xFFFF));
  n += std::snprintf(out + n, sizeof out - n, "  ");
  for (unsigned i = 0; i < 16; ++i) {
    uint8_t b = Peek(*mon.M, (start + i) & 0xFFFF);
    out[n++] = (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
  }
  n += std::snprintf(out + n, sizeof out - n, "\r\n");
  mon.Out->Send(out, n);
}

// MD addr [addr2]: lines of 16 bytes from addr's line up to the one holding addr2.
void MemoryDump(Monitor& mon, const char* arguments) {
  uint16_t first = 0, last = 0;
  if (!ParseAddress(arguments, first)) { Say(mon, "What?\r\n"); return; }
  unsigned lines = DefaultDumpLines;
  if (!AtEnd(arguments)) {
    if (!ParseAddress(arguments, last)) { Say(mon, "What?\r\n"); return; }
    lines = last >= first ? (last / 16u) - (first / 16u) + 1u : 1u;
  }
  for (unsigned i = 0; i < lines; ++i) DumpLine(mon, (first & 0xFFF0u) + i * 16u);
}

// MM addr [byte ...]: shows the byte, or stores the bytes from addr on and checks them.
void MemoryModify(Monitor& mon, const char* arguments) {
  uint16_t address = 0;
  if (!ParseAddress(arguments, address)) { Say(mon, "What?\r\n"); return; }
  if (AtEnd(arguments)) { Sayf(mon, "%04X  %02X\r\n", address, Peek(*mon.M, address)); return; }
  uint8_t values[CommandCapacity / 2];
  int count = 0;
  for (unsigned v = 0; !AtEnd(arguments); values[count++] = static_cast<uint8_t>(v))
    if (!ParseHex(arguments, v, 2)) { Say(mon, "What?\r\n"); return; }
  for (int i = 0; i < count; ++i) {
    uint16_t at = static_cast<uint16_t>(address + i);
    MonitorStore(mon, at, values[i], true);
    if (at >= RomStart) { Sayf(mon, "ROM at %04X: not written\r\n", at); return; }
    if (!InRegisterBlock(*mon.M, at) && Peek(*mon.M, at) != values[i]) { Sayf(mon, "verify error at %04X\r\n", at); return; }
  }
}

// RM [reg value]: shows the program's registers, or sets one of them.
void RegisterModify(Monitor& mon, const char* arguments) {
  while (*arguments == ' ') ++arguments;
  if (*arguments == '\0') { ShowRegisters(mon); return; }
  char name[4] = {};
  int n = 0;
  for (; *arguments && *arguments != ' ' && n < 3; ++arguments) name[n++] = static_cast<char>(*arguments & ~0x20);
  CpuRegisters& r = mon.User;
  struct Field {
    const char* Name;
    uint16_t* Word;  // a 16-bit register, or null
    uint8_t* Byte;   // an 8-bit one, or null
  };
  const Field fields[] = {{"PC", &r.PC, nullptr}, {"X", &r.X, nullptr}, {"Y", &r.Y, nullptr}, {"SP", &r.SP, nullptr},
                          {"A", nullptr, &r.A}, {"B", nullptr, &r.B}, {"CCR", nullptr, &r.CCR}};
  const Field* field = nullptr;
  for (const Field& f : fields)
    if (!std::strcmp(name, f.Name)) field = &f;
  unsigned value = 0;
  if (!field || !ParseHex(arguments, value, field->Word ? 4 : 2) || !AtEnd(arguments)) { Say(mon, "What?\r\n"); return; }
  if (field->Word) *field->Word = static_cast<uint16_t>(value);
  else *field->Byte = static_cast<uint8_t>(value);
  ShowRegisters(mon);
}

// G [addr]: the program runs with its registers from addr (or its PC).
bool Go(Monitor& mon, const char* arguments) {
  uint16_t address = mon.User.PC;
  if (!AtEnd(arguments) && (!ParseAddress(arguments, address) || !AtEnd(arguments))) { Say(mon, "What?\r\n"); return false; }
  Machine& m = *mon.M;
  WaitForEeprom(mon);
  m.Cpu = mon.User;
  m.Cpu.PC = address;
  m.State = CpuState::Running;
  m.WaitStacked = false;
  m.Stop = StopReason::None;
  RequestAttention(m);
  mon.Mode = MonitorMode::Running;
  return true;
}

void Help(Monitor& mon) {
  Say(mon,
      "LOAD T         load S-records from this port\r\n"
      "MD addr [end]  show memory in hex\r\n"
      "MM addr [b..]  show a byte, or store bytes from addr on\r\n"
      "RM [reg val]   show the registers, or set one (PC A B X Y SP CCR)\r\n"
      "G [addr]       run from addr; SWI or Ctrl-X comes back here\r\n"
      "HELP           this list\r\n");
}

bool SameWord(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if ((*text & ~0x20) != *word) return false;
  return *text == ' ' || *text == '\0';
}

void RunCommand(Monitor& mon) {
  mon.Line[mon.LineLength] = '\0';
  mon.LineLength = 0;
  const char* line = mon.Line;
  while (*line == ' ') ++line;
  const char* rest = line;
  while (*rest && *rest != ' ') ++rest;
  while (*rest == ' ') ++rest;
  if (*line == '\0') {
  } else if (SameWord(line, "LOAD") && (*rest == '\0' || SameWord(rest, "T"))) {
    StartLoad(mon);
    return;  // no prompt: the monitor waits silently for records
  } else if (SameWord(line, "MD")) {
    MemoryDump(mon, rest);
  } else if (SameWord(line, "MM")) {
    MemoryModify(mon, rest);
  } else if (SameWord(line, "RM")) {
    RegisterModify(mon, rest);
  } else if (SameWord(line, "G")) {
    if (Go(mon, rest)) return;  // the program has the line now
  } else if (SameWord(line, "HELP")) {
    Help(mon);
  } else {
    Say(mon, "What?\r\n");
  }
  Prompt(mon);
}

// Command mode: the typed line is echoed and run on CR.
void CommandByte(Monitor& mon, uint8_t c) {
  bool afterCr = mon.LastWasCr;
  mon.LastWasCr = (c == '\r');
  if (c == '\n' && afterCr) return;
  if (c == '\r' || c == '\n') {
    Say(mon, "\r\n");
    RunCommand(mon);
  } else if (c == 8 || c == 127) {
    if (mon.LineLength > 0) { --mon.LineLength; Say(mon, "\b \b"); }
  } else if (c >= 0x20 && c < 0x7F && mon.LineLength < CommandCapacity) {
    mon.Line[mon.LineLength++] = static_cast<char>(c);
    char echo = static_cast<char>(c);
    mon.Out->Send(&echo, 1);
  }
}

// The 9-byte frame an interrupt stacked, back into the program's registers.
void UnstackFrame(Monitor& mon) {
  Machine& m = *mon.M;
  m.Cpu.CCR = Pull8(m);
  m.Cpu.B = Pull8(m);
  m.Cpu.A = Pull8(m);
  m.Cpu.X = Pull16(m);
  m.Cpu.Y = Pull16(m);
  m.Cpu.PC = Pull16(m);
}

void ReportEntry(Monitor& mon, int entry) {
  Machine& m = *mon.M;
  if (entry == 0) {  // the program jumped to the reset entry
    Say(mon, "\r\nreset\r\n");
    return;
  }
  UnstackFrame(mon);
  if (entry == SwiEntry) Sayf(mon, "\r\nSWI at %04X\r\n", static_cast<uint16_t>(m.Cpu.PC - 1));
  else if (entry == IllegalEntry) Sayf(mon, "\r\nillegal opcode at %04X\r\n", m.Cpu.PC);
  else Sayf(mon, "\r\nunexpected %s interrupt at %04X\r\n", VectorNames[entry - 1], m.Cpu.PC);
}

}  // namespace

// ---- Monitor record and entry points ---------------------------------------------

void Monitor::Data(uint16_t address, uint8_t byte) {
  Expected[address] = byte;
  Written[address >> 3] |= static_cast<uint8_t>(1 << (address & 7));
  MonitorStore(*this, address, byte, Fast);
}

void Monitor::End() {
  Mode = MonitorMode::Settle;
  SettleUntil = M->Cycles + SettleCycles;
}

void StartMonitor(Monitor& mon, Machine& m, MonitorOutput& out, bool fast) {
  mon.M = &m;
  mon.Out = &out;
  mon.Fast = fast;
  m.MonitorTraps = true;
  m.MonitorEntries = VectorCount + 1;
  std::memset(m.Rom, 0xFF, sizeof m.Rom);
  for (int e = 0; e <= VectorCount; ++e) m.Rom[e] = EntryOpcode;
  for (int v = 0; v < VectorCount; ++v) {
    uint16_t slot = static_cast<uint16_t>(VectorSlots + 3 * v);
    uint16_t vector = static_cast<uint16_t>(0xFFD6 + 2 * v);
    m.Rom[vector - RomStart] = static_cast<uint8_t>(slot >> 8);
    m.Rom[vector - RomStart + 1] = static_cast<uint8_t>(slot);
  }
  m.Rom[0xFFFE - RomStart] = RomStart >> 8;
  m.Rom[0xFFFF - RomStart] = 0x00;
  PowerOn(m);
  // What the monitor's reset code does in its first cycles: EEPROM unprotected,
  // the SCI sending and receiving, the vector slots jumping to the entries.
  WriteRegister(m, BPROT, 0x00);
  WriteRegister(m, BAUD, 0x30);
  WriteRegister(m, SCCR2, 0x0C);
  for (int v = 0; v < VectorCount; ++v) {
    uint16_t slot = static_cast<uint16_t>(VectorSlots + 3 * v);
    Write8(m, slot, 0x7E);
    Write16(m, static_cast<uint16_t>(slot + 1), static_cast<uint16_t>(RomStart + v + 1));
  }
  mon.User = CpuRegisters{};
  mon.User.PC = ExternalRamStart;
  mon.User.SP = DefaultStack;
  mon.Mode = MonitorMode::Command;
}

void GreetLine(Monitor& mon, bool first) {
  if (mon.Mode == MonitorMode::Running) return;  // the program has the line
  if (first) Say(mon, "\r\nBoard monitor 68HC11E9 (simulated), programs in RAM at 2000-7FFF\r\nType HELP for the commands.\r\n");
  else Say(mon, "\r\n");
  Prompt(mon);
}

void MonitorReceive(Monitor& mon, uint8_t byte) {
  switch (mon.Mode) {
    case MonitorMode::Command: CommandByte(mon, byte); break;
    case MonitorMode::Load: LoadByte(mon, byte); break;
    case MonitorMode::Settle: break;  // the monitor empties its input before answering
    case MonitorMode::Running: break;
  }
}

uint64_t MonitorDeadline(const Monitor& mon) {
  uint64_t deadline = mon.Mode == MonitorMode::Settle ? mon.SettleUntil : NoEvent;
  if (EepromBusy(*mon.M)) {
    uint64_t end = mon.M->EepromState.PumpStart + EepromOperationCycles;
    if (end < deadline) deadline = end;
  }
  return deadline;
}

void MonitorTick(Monitor& mon) {
  AdvanceEeprom(mon);
  if (mon.Mode == MonitorMode::Settle && mon.M->Cycles >= mon.SettleUntil) ReportLoad(mon);
}

void ProgramStopped(Monitor& mon) {
  Machine& m = *mon.M;
  StopReason reason = m.Stop;
  m.Stop = StopReason::None;
  m.State = CpuState::Running;
  switch (reason) {
    case StopReason::MonitorEntry: ReportEntry(mon, m.StopAddress - RomStart); break;
    case StopReason::RomWrite:
      m.Cpu.PC = m.InstructionStart;
      Sayf(mon, "\r\nwrite to ROM at %04X\r\n", m.StopAddress);
      break;
    case StopReason::StackIntoRegisters:
      m.Cpu.PC = m.InstructionStart;
      Sayf(mon, "\r\nstack overflow into the registers at %04X\r\n", m.StopAddress);
      break;
    case StopReason::LineStop:
      if (m.WaitStacked) {  // WAI stacked for an interrupt that never came: the frame holds these very registers
        m.Cpu.SP = static_cast<uint16_t>(m.Cpu.SP + 9);
        m.WaitStacked = false;
      }
      Sayf(mon, "\r\nstopped at %04X\r\n", m.Cpu.PC);
      break;
    case StopReason::None: break;
  }
  mon.User = m.Cpu;
  ShowRegisters(mon);
  mon.Mode = MonitorMode::Command;
  mon.LineLength = 0;
  Prompt(mon);
}

void LineClosed(Monitor& mon) {
  if (mon.Mode == MonitorMode::Load || mon.Mode == MonitorMode::Settle) mon.Mode = MonitorMode::Command;
  mon.LineLength = 0;
}

}  // namespace board
