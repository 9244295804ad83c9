// The register block. Plain registers are stored in m.Registers; the ones with
// behaviour (the counter, the flag registers cleared by writing ones, the SCI,
// port E, PPROG and the time-protected set-up registers) get a small function
// each, found through two tables indexed by the register's offset.
#include <algorithm>
#include <cstring>

#include "board/machine.h"
#include "board/peripherals.h"

namespace board {

namespace {

// SCSR and SCCR2 bits.
constexpr uint8_t ScsrTdre = 0x80, ScsrTc = 0x40, ScsrRdrf = 0x20, ScsrIdle = 0x10, ScsrOr = 0x08;
constexpr uint8_t SccrTie = 0x80, SccrTcie = 0x40, SccrRie = 0x20, SccrIlie = 0x10, SccrTe = 0x08, SccrRe = 0x04;
// TFLG2/TMSK2 bits.
constexpr uint8_t Tof = 0x80, Rti = 0x40;
constexpr uint64_t LineRetryCycles = EClockHz / 1000;  // a full line is tried again after 1 ms

bool InFirst64Cycles(const Machine& m) { return m.Cycles - m.ResetCycle < ProtectedCycles; }

uint32_t ByteCycles(Machine& m) { return m.Link ? m.Link->ByteCycles() : 0; }

// ---- The free-running counter -------------------------------------------------

uint16_t CounterNow(const Machine& m) {
  return static_cast<uint16_t>((m.Cycles - m.Timer.Base) / m.Timer.Prescale);
}

uint64_t RtiPeriod(const Machine& m) { return uint64_t{8192} << (m.Registers[PACTL] & 0x03); }
uint64_t CounterPeriod(const Machine& m) { return uint64_t{65536} * m.Timer.Prescale; }

// The first cycle after now at which the counter reads value.
uint64_t NextCounterMatch(const Machine& m, uint16_t value) {
  uint64_t ticks = (m.Cycles - m.Timer.Base) / m.Timer.Prescale;
  uint64_t ahead = static_cast<uint16_t>(value - static_cast<uint16_t>(ticks));
  if (ahead == 0) ahead = 65536;
  return m.Timer.Base + (ticks + ahead) * m.Timer.Prescale;
}

void ScheduleCompare(Machine& m, int which) {
  uint16_t value = static_cast<uint16_t>(m.Registers[TOC1 + 2 * which] << 8 | m.Registers[TOC1 + 2 * which + 1]);
  m.Timer.NextCompare[which] = NextCounterMatch(m, value);
  ScheduleEvent(m, m.Timer.NextCompare[which]);
}

void ScheduleTimer(Machine& m) {
  m.Timer.NextOverflow = NextCounterMatch(m, 0);
  m.Timer.NextRti = m.Cycles + RtiPeriod(m);
  for (int i = 0; i < 5; ++i) ScheduleCompare(m, i);
  ScheduleEvent(m, std::min(m.Timer.NextOverflow, m.Timer.NextRti));
}

// Sets flag in flags for every period that ended by now; returns the next due cycle.
uint64_t CatchUp(const Machine& m, uint64_t due, uint64_t period, uint8_t& flags, uint8_t flag) {
  if (due > m.Cycles) return due;
  flags |= flag;
  return due + ((m.Cycles - due) / period + 1) * period;
}

void ServiceTimer(Machine& m) {
  TimerRecord& t = m.Timer;
  t.NextRti = CatchUp(m, t.NextRti, RtiPeriod(m), m.Registers[TFLG2], Rti);
  t.NextOverflow = CatchUp(m, t.NextOverflow, CounterPeriod(m), m.Registers[TFLG2], Tof);
  for (int i = 0; i < 5; ++i)
    t.NextCompare[i] = CatchUp(m, t.NextCompare[i], CounterPeriod(m), m.Registers[TFLG1], static_cast<uint8_t>(0x80 >> i));
}

// ---- The SCI --------------------------------------------------------------------

void StartShifting(Machine& m) {
  SciRecord& s = m.Sci;
  s.Shifting = s.Transmit;
  s.TransmitWaiting = false;
  s.ShifterBusy = true;
  s.ShiftDoneAt = m.Cycles + ByteCycles(m);
  ScheduleEvent(m, s.ShiftDoneAt);
}

void ServiceTransmitter(Machine& m) {
  SciRecord& s = m.Sci;
  if (!s.ShifterBusy || s.ShiftDoneAt > m.Cycles) return;
  if (m.Link && !m.Link->PutByte(s.Shifting)) {
    s.ShiftDoneAt = m.Cycles + LineRetryCycles;  // the line is full: the byte waits on the wire
    return;
  }
  s.ShifterBusy = false;
  s.ShiftDoneAt = NoEvent;
  if (s.TransmitWaiting) StartShifting(m);
}

// The next byte lands when the line has one and the receiver can take it;
// an unpaced line gives one only when the last has been read, so none is lost.
void ScheduleArrival(Machine& m) {
  SciRecord& s = m.Sci;
  s.NextArrivalAt = NoEvent;
  if (!m.Link || !m.Link->ByteWaiting()) return;
  bool unpaced = ByteCycles(m) == 0;
  if (unpaced && (m.Registers[SCSR] & ScsrRdrf) && (m.Registers[SCCR2] & SccrRe)) return;
  s.NextArrivalAt = std::max(m.Cycles, s.ReceiverFreeAt);
  ScheduleEvent(m, s.NextArrivalAt);
}

void ServiceReceiver(Machine& m) {
  SciRecord& s = m.Sci;
  if (s.NextArrivalAt > m.Cycles) return;
  if (!m.Link || !m.Link->ByteWaiting()) {  // the line dropped what it held (a stop, a hang-up)
    s.NextArrivalAt = NoEvent;
    return;
  }
  uint8_t byte = m.Link->NextByte();
  s.ReceiverFreeAt = m.Cycles + ByteCycles(m);
  if (!(m.Registers[SCCR2] & SccrRe)) {
    // receiver off: the byte passes by
  } else if (m.Registers[SCSR] & ScsrRdrf) {
    m.Registers[SCSR] |= ScsrOr;  // overrun: the new byte is lost, the old one stays
  } else {
    s.Received = byte;
    m.Registers[SCSR] |= ScsrRdrf;
  }
  ScheduleArrival(m);
}

uint8_t StatusNow(const Machine& m) {
  uint8_t status = m.Registers[SCSR] & (ScsrRdrf | ScsrIdle | ScsrOr | 0x06);
  if (!m.Sci.TransmitWaiting) status |= ScsrTdre;
  if (!m.Sci.TransmitWaiting && !m.Sci.ShifterBusy) status |= ScsrTc;
  return status;
}

// ---- Registers with behaviour -------------------------------------------------

using ReadFunction = uint8_t (*)(Machine&, uint8_t);
using WriteFunction = void (*)(Machine&, uint8_t, uint8_t);

uint8_t ReadCounter(Machine& m, uint8_t offset) {
  uint16_t count = CounterNow(m);
  return offset == TCNTH ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count);
}
uint8_t ReadPortE(Machine& m, uint8_t) { return m.PortEInputs; }
uint8_t ReadStatus(Machine& m, uint8_t) { return StatusNow(m); }
uint8_t ReadSciData(Machine& m, uint8_t) {
  m.Registers[SCSR] &= static_cast<uint8_t>(~(ScsrRdrf | ScsrOr | ScsrIdle));
  ScheduleArrival(m);
  return m.Sci.Received;
}

void WriteIgnored(Machine&, uint8_t, uint8_t) {}
void WriteClearsFlags(Machine& m, uint8_t offset, uint8_t value) { m.Registers[offset] &= static_cast<uint8_t>(~value); }
void WriteInterruptMask(Machine& m, uint8_t offset, uint8_t value) {
  m.Registers[offset] = value;
  RequestAttention(m);  // an interrupt may be waiting behind the new mask
}
void WriteCompare(Machine& m, uint8_t offset, uint8_t value) {
  m.Registers[offset] = value;
  ScheduleCompare(m, (offset - TOC1) / 2);
}
void WriteTmsk2(Machine& m, uint8_t, uint8_t value) {
  uint8_t keep = InFirst64Cycles(m) ? 0x00 : 0x03;  // PR1:PR0 are time-protected
  m.Registers[TMSK2] = static_cast<uint8_t>((value & ~keep) | (m.Registers[TMSK2] & keep));
  static constexpr uint32_t Prescales[4] = {1, 4, 8, 16};
  uint32_t prescale = Prescales[m.Registers[TMSK2] & 0x03];
  if (prescale != m.Timer.Prescale) {
    uint64_t ticks = (m.Cycles - m.Timer.Base) / m.Timer.Prescale;
    m.Timer.Prescale = prescale;
    m.Timer.Base = m.Cycles - ticks * prescale;
    ScheduleTimer(m);
  }
  RequestAttention(m);
}
void WritePactl(Machine& m, uint8_t, uint8_t value) {
  bool rateChanged = ((m.Registers[PACTL] ^ value) & 0x03) != 0;
  m.Registers[PACTL] = value;
  if (rateChanged) {
    m.Timer.NextRti = m.Cycles + RtiPeriod(m);
    ScheduleEvent(m, m.Timer.NextRti);
  }
}
void WriteSciControl(Machine& m, uint8_t offset, uint8_t value) {
  m.Registers[offset] = value;
  ScheduleArrival(m);
  RequestAttention(m);
}
void WriteSciData(Machine& m, uint8_t, uint8_t value) {
  if (!(m.Registers[SCCR2] & SccrTe)) return;  // transmitter off: nothing goes out
  m.Sci.Transmit = value;
  m.Sci.TransmitWaiting = true;
  if (!m.Sci.ShifterBusy) StartShifting(m);
}
void WriteOption(Machine& m, uint8_t, uint8_t value) {
  uint8_t keep = InFirst64Cycles(m) ? 0x00 : 0x33;  // IRQE, DLY, CR1, CR0
  m.Registers[OPTION] = static_cast<uint8_t>((value & ~keep & ~0x04) | (m.Registers[OPTION] & keep));
}
void WriteBprot(Machine& m, uint8_t, uint8_t value) {
  // Protection can always be raised; it can be lowered only just after reset.
  uint8_t old = m.Registers[BPROT];
  m.Registers[BPROT] = static_cast<uint8_t>((InFirst64Cycles(m) ? value : (old | value)) & 0x1F);
}
void WriteHprio(Machine& m, uint8_t, uint8_t value) {
  if (m.Cpu.CCR & FlagI) m.Registers[HPRIO] = static_cast<uint8_t>((m.Registers[HPRIO] & 0xF0) | (value & 0x0F));
}
void WriteInit(Machine& m, uint8_t, uint8_t value) {
  if (m.InitWritten || !InFirst64Cycles(m)) return;
  m.InitWritten = true;
  m.Registers[INIT] = value;
  m.RamBase = static_cast<uint16_t>((value >> 4) << 12);
  m.RegisterBase = static_cast<uint16_t>((value & 0x0F) << 12);
  MapPages(m);
}
void WritePprogRegister(Machine& m, uint8_t, uint8_t value) { WritePprog(m, value); }

struct RegisterBehaviour {
  ReadFunction Read[RegisterBlockSize] = {};
  WriteFunction Write[RegisterBlockSize] = {};
  RegisterBehaviour() {
    Read[TCNTH] = Read[TCNTL] = ReadCounter;
    Read[PORTE] = ReadPortE;
    Read[SCSR] = ReadStatus;
    Read[SCDR] = ReadSciData;
    for (uint8_t r : std::initializer_list<uint8_t>{PORTE, TCNTH, TCNTL, SCSR, COPRST, CONFIG, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, PACNT})
      Write[r] = WriteIgnored;  // inputs, the counter, captures and the EEPROM-held CONFIG
    Write[TFLG1] = Write[TFLG2] = WriteClearsFlags;
    Write[TMSK1] = WriteInterruptMask;
    for (uint8_t r = TOC1; r < TCTL1; ++r) Write[r] = WriteCompare;
    Write[TMSK2] = WriteTmsk2;
    Write[PACTL] = WritePactl;
    Write[SCCR2] = WriteSciControl;
    Write[SCDR] = WriteSciData;
    Write[OPTION] = WriteOption;
    Write[BPROT] = WriteBprot;
    Write[HPRIO] = WriteHprio;
    Write[INIT] = WriteInit;
    Write[PPROG] = WritePprogRegister;
  }
};

const RegisterBehaviour Behaviour;

// Reset values of the E9 in expanded mode (undefined bits read as 0 here).
constexpr uint8_t ResetValues[RegisterBlockSize] = {
    /*00*/ 0x00, 0xFF, 0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /*10*/ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    /*20*/ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00,
    /*30*/ 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x25, 0x01, 0x00, 0x0D,
};

}  // namespace

void ResetPeripherals(Machine& m) {
  std::memcpy(m.Registers, ResetValues, sizeof m.Registers);
  m.EepromState = EepromRecord{};
  m.Sci = SciRecord{};
  m.Timer = TimerRecord{};
  m.Timer.Base = m.Cycles;
  ScheduleTimer(m);
  RequestAttention(m);
}

uint8_t ReadRegister(Machine& m, uint8_t offset) {
  ReadFunction read = Behaviour.Read[offset];
  return read ? read(m, offset) : m.Registers[offset];
}

void WriteRegister(Machine& m, uint8_t offset, uint8_t value) {
  WriteFunction write = Behaviour.Write[offset];
  if (write) write(m, offset, value);
  else m.Registers[offset] = value;
}

uint8_t PeekRegister(const Machine& m, uint8_t offset) {
  if (offset == TCNTH) return static_cast<uint8_t>(CounterNow(m) >> 8);
  if (offset == TCNTL) return static_cast<uint8_t>(CounterNow(m));
  if (offset == PORTE) return m.PortEInputs;
  if (offset == SCSR) return StatusNow(m);
  if (offset == SCDR) return m.Sci.Received;
  return m.Registers[offset];
}

void ServicePeripherals(Machine& m) {
  ServiceTimer(m);
  ServiceTransmitter(m);
  ServiceReceiver(m);
  const TimerRecord& t = m.Timer;
  uint64_t next = std::min({t.NextRti, t.NextOverflow, m.Sci.ShiftDoneAt, m.Sci.NextArrivalAt});
  for (uint64_t compare : t.NextCompare) next = std::min(next, compare);
  m.NextEvent = next;
}

void FinishTransmitting(Machine& m) {
  SciRecord& s = m.Sci;
  for (int turns = 0; s.ShifterBusy && turns < 2; ++turns) {
    s.ShiftDoneAt = m.Cycles;
    ServiceTransmitter(m);
  }
}

void LineInputArrived(Machine& m) {
  if (m.Sci.NextArrivalAt == NoEvent) ScheduleArrival(m);
}

namespace {

bool SciWantsService(const Machine& m) {
  uint8_t status = StatusNow(m), control = m.Registers[SCCR2];
  return ((control & SccrTie) && (status & ScsrTdre)) || ((control & SccrTcie) && (status & ScsrTc)) ||
         ((control & SccrRie) && (status & (ScsrRdrf | ScsrOr))) || ((control & SccrIlie) && (status & ScsrIdle));
}

// The vector HPRIO's PSEL3-0 raises above the others (the sources this board has).
uint16_t PromotedVector(uint8_t psel) {
  static constexpr uint16_t Promoted[16] = {0xFFDE, 0, 0, 0, 0xFFD6, 0, 0, 0xFFF0,
                                            0, 0, 0, 0xFFE8, 0xFFE6, 0xFFE4, 0xFFE2, 0xFFE0};
  return Promoted[psel & 0x0F];
}

}  // namespace

uint16_t PendingInterruptVector(const Machine& m) {
  const uint8_t* r = m.Registers;
  uint16_t pending[8];  // in the fixed order: RTI, TOC1 .. TOC5, TOF, SCI
  int count = 0;
  if ((r[TFLG2] & r[TMSK2] & Rti)) pending[count++] = 0xFFF0;
  uint8_t compares = r[TFLG1] & r[TMSK1] & 0xF8;
  for (int i = 0; i < 5; ++i)
    if (compares & (0x80 >> i)) pending[count++] = static_cast<uint16_t>(0xFFE8 - 2 * i);
  if ((r[TFLG2] & r[TMSK2] & Tof)) pending[count++] = 0xFFDE;
  if (SciWantsService(m)) pending[count++] = 0xFFD6;
  if (count == 0) return 0;
  uint16_t promoted = PromotedVector(r[HPRIO]);
  for (int i = 0; i < count; ++i)
    if (pending[i] == promoted) return promoted;
  return pending[0];
}

// ---- EEPROM -----------------------------------------------------------------------

bool EepromBusy(const Machine& m) { return (m.Registers[PPROG] & PprogPump) != 0; }

bool EepromProtected(const Machine& m, uint16_t address) {
  static constexpr uint16_t BlockStarts[4] = {0xB600, 0xB700, 0xB780, 0xB7C0};  // BPRT0..BPRT3
  for (int i = 3; i >= 0; --i)
    if (address >= BlockStarts[i]) return (m.Registers[BPROT] >> i) & 1;
  return false;
}

void WriteEepromAddress(Machine& m, uint16_t address, uint8_t value) {
  uint8_t pprog = m.Registers[PPROG];
  if (!(pprog & PprogLatch) || (pprog & PprogPump)) return;  // not latching, or busy: the write is lost
  m.EepromState.LatchedAddress = address;
  m.EepromState.LatchedData = value;
  m.EepromState.Latched = true;
}

namespace {

// The operation the pump has run long enough for: programming clears bits, erasing sets them.
void FinishEepromOperation(Machine& m, uint8_t pprog) {
  const EepromRecord& e = m.EepromState;
  if (!e.Latched || m.Cycles - e.PumpStart < EepromOperationCycles) return;
  if (!(pprog & PprogErase)) {
    if (!EepromProtected(m, e.LatchedAddress)) m.Eeprom[e.LatchedAddress - EepromStart] &= e.LatchedData;
    return;
  }
  uint16_t first = EepromStart, count = EepromSize;  // bulk erase
  if (pprog & PprogByte) first = e.LatchedAddress, count = 1;
  else if (pprog & PprogRow) first = static_cast<uint16_t>(e.LatchedAddress & ~0x0F), count = 16;
  for (uint16_t a = first; a < first + count; ++a)
    if (!EepromProtected(m, a)) m.Eeprom[a - EepromStart] = 0xFF;
}

}  // namespace

void WritePprog(Machine& m, uint8_t value) {
  uint8_t old = m.Registers[PPROG];
  value &= 0xDF;
  if ((value & PprogPump) && !(old & PprogLatch)) value &= static_cast<uint8_t>(~PprogPump);  // the pump needs the latch
  if ((old & PprogPump) && (value & PprogPump)) value = old;  // no changes while the pump runs
  if ((old & PprogPump) && !(value & PprogPump)) FinishEepromOperation(m, old);
  if (!(old & PprogPump) && (value & PprogPump)) m.EepromState.PumpStart = m.Cycles;
  if (!(value & PprogLatch)) m.EepromState.Latched = false;
  m.Registers[PPROG] = value;
  if ((old ^ value) & PprogLatch) MapPages(m);  // EEPROM reads are off while latching
}

}  // namespace board
