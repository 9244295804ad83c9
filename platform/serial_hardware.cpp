// The serial hardware of the virtual PC: an 8250 UART per COM port (COM1 at
// 0x3F8, COM2 at 0x2F8) and the master 8259 (0x20 command, 0x21 mask), reached
// through PortIn/PortOut, and the BIOS serial service of vector 14h.
// Every register is an atomic, because a line's receive thread (serial_line.cpp)
// loads the receiver buffer and runs the interrupt handler while the foreground
// reads and writes the same registers. A receive interrupt reaches the handler
// when the UART enables it (IER bit 0), OUT2 (MCR 0x08) gates it onto the line,
// the 8259 leaves the line unmasked and it is not already in service; it stays
// in service until an end-of-interrupt command.
// Opening and closing the host device follow the registers: the BIOS set-up
// opens the line, the system's close (IER and MCR both written to 0) closes it.
// A received byte's own trip (receiver buffer, in-service bit, end of
// interrupt) uses release stores and acquire loads, no locked instruction: the
// one place that needs a store seen before a load, a receive thread parking
// while the foreground changes a register, has a full fence on both sides.
#include <atomic>
#include <exception>

#include "platform/console_internal.h"
#include "platform/interrupts.h"
#include "platform/interrupts_internal.h"
#include "platform/program.h"
#include "platform/serial_line.h"
#include "platform/upload_pacing_internal.h"

namespace {

bool ReceiveInterruptWanted(int line);

// The registers of one 8250.
struct UartRecord {
  std::atomic<uint8_t> Receiver{0};         // receiver buffer: the last byte received
  std::atomic<bool> DataReady{false};       // line status bit 0: Receiver holds an unread byte
  std::atomic<uint8_t> InterruptEnable{0};  // IER, low four bits
  std::atomic<uint8_t> LineControl{0};      // LCR; bit 7 opens the divisor latch
  std::atomic<uint8_t> ModemControl{0};     // MCR: 0x01 DTR, 0x02 RTS, 0x08 OUT2
  std::atomic<uint8_t> Scratch{0};          // the scratch register, kept as written
  std::atomic<uint16_t> Divisor{12};        // baud divisor of the 1.8432 MHz clock (12: 9600)
  LineSettings Applied;                     // what the host line was last set to (foreground only)
};

// The master 8259 as far as the serial lines need it.
struct PicRecord {
  std::atomic<uint8_t> Mask{0xB8};      // a set bit masks its line; a booted PC leaves IRQ3/4/5/7 masked
  // Per line, whether its handler has not yet sent its end of interrupt. Only
  // the line's own receive thread sets it, so setting needs no read-modify-write.
  std::atomic<bool> InService[SerialLineCount] = {};
  std::atomic<bool> ReadInService{false};  // OCW3 chose the in-service register for reads of 0x20
};

UartRecord Uarts[SerialLineCount];
PicRecord Pic;

constexpr uint16_t Com1Base = 0x3F8;
constexpr uint16_t Com2Base = 0x2F8;
constexpr uint8_t IrqBits[SerialLineCount] = {0x10, 0x08};  // IRQ4, IRQ3
constexpr int Vectors[SerialLineCount] = {0x0C, 0x0B};
constexpr int BaudClock = 115200;  // the UART clock divided by 16

// The line a receive thread is serving (-1: none): its non-specific EOI ends that one.
thread_local int ServingLine = -1;

int LineOfPort(uint16_t port) {
  if (port >= Com1Base && port <= Com1Base + 7) return 0;
  if (port >= Com2Base && port <= Com2Base + 7) return 1;
  return -1;
}

LineSettings SettingsOfRegisters(const UartRecord& uart) {
  LineSettings s;
  uint16_t divisor = uart.Divisor.load();
  s.Speed = divisor == 0 ? BaudClock : BaudClock / divisor;
  uint8_t lcr = uart.LineControl.load();
  s.DataBits = 5 + (lcr & 0x03);
  s.StopBits = (lcr & 0x04) ? 2 : 1;
  s.Parity = (lcr & 0x08) ? ((lcr & 0x10) ? 2 : 1) : 0;
  return s;
}

// Wakes every receive thread that waits for the interrupt controller.
void NudgeAllLines() {
  for (int line = 0; line < SerialLineCount; ++line) NudgeHostLine(line);
}

// ---- UART registers ---------------------------------------------------------

uint8_t ReadReceiver(int line) {
  UartRecord& uart = Uarts[line];
  uint8_t byte = uart.Receiver.load(std::memory_order_relaxed);  // after data ready was seen set
  uart.DataReady.store(false, std::memory_order_release);
  if (!OnReceiveThread()) NudgeHostLine(line);  // a polling reader frees the thread for the next byte
  return byte;
}

uint8_t InterruptIdentification(int line) {
  const UartRecord& uart = Uarts[line];
  uint8_t ier = uart.InterruptEnable.load();
  if ((ier & 0x01) && uart.DataReady.load(std::memory_order_acquire)) return 0x04;       // received data available
  if ((ier & 0x02) && (HostTransmitterStatus(line) & 0x20)) return 0x02;  // transmitter holding register empty
  return 0x01;                                                   // nothing pending
}

uint8_t LineStatus(int line) {
  uint8_t transmitter = HostTransmitterStatus(line);
  if (TransmitterHeld(line)) transmitter = 0x00;  // an upload's pause is not over
  bool ready = Uarts[line].DataReady.load(std::memory_order_acquire);
  return static_cast<uint8_t>((ready ? 0x01 : 0x00) | transmitter);
}

uint8_t ReadUart(int line, int reg) {
  UartRecord& uart = Uarts[line];
  bool latch = uart.LineControl.load() & 0x80;
  switch (reg) {
    case 0: return latch ? static_cast<uint8_t>(uart.Divisor.load() & 0xFF) : ReadReceiver(line);
    case 1: return latch ? static_cast<uint8_t>(uart.Divisor.load() >> 8) : uart.InterruptEnable.load();
    case 2: return InterruptIdentification(line);
    case 3: return uart.LineControl.load();
    case 4: return uart.ModemControl.load();
    case 5: return LineStatus(line);
    case 6: return HostModemStatus(line);
    default: return uart.Scratch.load();
  }
}

void WriteDivisor(UartRecord& uart, bool high, uint8_t value) {
  uint16_t d = uart.Divisor.load();
  d = high ? static_cast<uint16_t>((d & 0x00FF) | (value << 8)) : static_cast<uint16_t>((d & 0xFF00) | value);
  uart.Divisor.store(d);
}

// A new line format or speed reaches the host when the divisor latch is closed again.
void WriteLineControl(int line, uint8_t value) {
  UartRecord& uart = Uarts[line];
  uart.LineControl.store(value);
  if (value & 0x80) return;
  LineSettings s = SettingsOfRegisters(uart);
  if (!(s == uart.Applied) && HostLineOpen(line)) ApplyHostLineSettings(line, s);
  uart.Applied = s;
}

// The system's close writes IER := 0 and MCR := 0: the line goes when both are 0.
void CloseWhenSilenced(int line, bool wasActive) {
  const UartRecord& uart = Uarts[line];
  bool silent = uart.InterruptEnable.load() == 0 && uart.ModemControl.load() == 0;
  if (wasActive && silent && !OnReceiveThread() && HostLineOpen(line)) {
    CloseHostLine(line);
    ClearReceiver(line);
  }
}

void WriteControl(int line, int reg, uint8_t value) {
  UartRecord& uart = Uarts[line];
  bool wasActive = uart.InterruptEnable.load() != 0 || uart.ModemControl.load() != 0;
  if (reg == 1) {
    uart.InterruptEnable.store(value & 0x0F);
  } else {
    uart.ModemControl.store(value & 0x1F);
    SetHostModemLines(line, value & 0x01, value & 0x02);
  }
  NudgeHostLine(line);
  CloseWhenSilenced(line, wasActive);
}

void WriteUart(int line, int reg, uint8_t value) {
  UartRecord& uart = Uarts[line];
  bool latch = uart.LineControl.load() & 0x80;
  switch (reg) {
    case 0:
      if (latch) {
        WriteDivisor(uart, false, value);
      } else {
        TransmitHostByte(line, value);
        NoteTransmitted(line);
      }
      break;
    case 1:
      if (latch) WriteDivisor(uart, true, value);
      else WriteControl(line, 1, value);
      break;
    case 3: WriteLineControl(line, value); break;
    case 4: WriteControl(line, 4, value); break;
    case 7: uart.Scratch.store(value); break;
    default: break;  // FIFO control, line and modem status: nothing to write on an 8250
  }
}

// ---- 8259 -------------------------------------------------------------------

uint8_t PendingRequests() {
  uint8_t pending = 0;
  for (int line = 0; line < SerialLineCount; ++line)
    if (ReceiveInterruptWanted(line) && Uarts[line].DataReady.load()) pending |= IrqBits[line];
  return pending;
}

// The in-service register as the 8259 shows it.
uint8_t InServiceRegister() {
  uint8_t bits = 0;
  for (int line = 0; line < SerialLineCount; ++line)
    if (Pic.InService[line].load()) bits |= IrqBits[line];
  return bits;
}

void EndLineService(uint8_t irqBit) {
  for (int line = 0; line < SerialLineCount; ++line)
    if (IrqBits[line] == irqBit) Pic.InService[line].store(false, std::memory_order_release);
}

// Non-specific EOI ends the interrupt being served: on a receive thread its own
// line, otherwise the highest-priority line in service (the lowest bit).
void EndOfInterrupt() {
  if (ServingLine >= 0) {
    Pic.InService[ServingLine].store(false, std::memory_order_release);
    return;
  }
  uint8_t inService = InServiceRegister();
  EndLineService(static_cast<uint8_t>(inService & -inService));
}

void WritePicCommand(uint8_t value) {
  if (value == 0x20) EndOfInterrupt();
  else if ((value & 0xF8) == 0x60) EndLineService(static_cast<uint8_t>(1 << (value & 7)));
  else if (value == 0x0A || value == 0x0B) Pic.ReadInService.store(value == 0x0B);
  if (!OnReceiveThread()) NudgeAllLines();
}

// ---- BIOS serial service ----------------------------------------------------

// Bits 7-5 of the parameter byte, as the PC BIOS table gives them.
constexpr uint16_t BiosDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};  // 110 ... 9600

void InitialiseLine(int line, uint8_t parameters) {
  UartRecord& uart = Uarts[line];
  uart.Divisor.store(BiosDivisors[parameters >> 5]);
  uint8_t lcr = parameters & 0x07;                 // word length and stop bits as the UART has them
  if (parameters & 0x08) lcr |= parameters & 0x18;  // 01 odd, 11 even; 00 and 10 no parity
  uart.LineControl.store(lcr);
  uart.Applied = SettingsOfRegisters(uart);
  OpenHostLine(line, uart.Applied);
  SetHostModemLines(line, uart.ModemControl.load() & 0x01, uart.ModemControl.load() & 0x02);
}

// Enabled in the UART, gated onto the bus by OUT2 and unmasked at the 8259.
bool ReceiveInterruptWanted(int line) {
  const UartRecord& uart = Uarts[line];
  return (uart.InterruptEnable.load() & 0x01) && (uart.ModemControl.load() & 0x08) &&
         !(Pic.Mask.load() & IrqBits[line]);
}

uint16_t LineAndModemStatus(int line) {
  return static_cast<uint16_t>((LineStatus(line) << 8) | HostModemStatus(line));
}

}  // namespace

// ---- The UART half for the receive thread -----------------------------------

void LoadReceiver(int line, uint8_t byte) {
  Uarts[line].Receiver.store(byte, std::memory_order_relaxed);
  Uarts[line].DataReady.store(true, std::memory_order_release);  // the byte is there before it is ready
}

bool ReceiverHoldsByte(int line) { return Uarts[line].DataReady.load(std::memory_order_acquire); }

void ClearReceiver(int line) { Uarts[line].DataReady.store(false); }

bool ReceiveInterruptPossible(int line) {
  return Uarts[line].DataReady.load() && ReceiveInterruptWanted(line) && !Pic.InService[line].load();
}

bool RaiseReceiveInterrupt(int line) {
  if (!ReceiveInterruptWanted(line) || !Uarts[line].DataReady.load(std::memory_order_acquire)) return false;
  if (Pic.InService[line].load(std::memory_order_acquire)) return false;  // held back until its end of interrupt
  Pic.InService[line].store(true, std::memory_order_relaxed);
  ServingLine = line;
  Registers registers;
  if (InterruptHandler handler = HandlerInVector(Vectors[line])) handler(registers);
  ServingLine = -1;
  return true;
}

// ---- Ports and the BIOS service ---------------------------------------------

uint8_t PortIn(uint16_t port) {
  // A break ends the program at the foreground's next port read, never on a
  // receive thread and never while a stop is already unwinding.
  bool foreground = !OnReceiveThread() && std::uncaught_exceptions() == 0;
  if (foreground) CheckBreak();
  int line = LineOfPort(port);
  if (line >= 0) {
    uint8_t value = ReadUart(line, port & 7);
    // A sender finding the transmitter full waits on it: the picture must be seen meanwhile.
    if (foreground && (port & 7) == 5 && (value & 0x20) == 0) ShowWhileWaiting();
    return value;
  }
  if (port == 0x21) return Pic.Mask.load();
  if (port == 0x20) return Pic.ReadInService.load() ? InServiceRegister() : PendingRequests();
  return 0xFF;
}

void PortOut(uint16_t port, uint8_t value) {
  int line = LineOfPort(port);
  if (line >= 0) {
    WriteUart(line, port & 7, value);
  } else if (port == 0x21) {
    Pic.Mask.store(value);
    NudgeAllLines();
  } else if (port == 0x20) {
    WritePicCommand(value);
  }
}

void BiosSerialService(Registers& registers) {
  int line = registers.DX;
  if (line < 0 || line >= SerialLineCount) return;
  switch (registers.AH()) {
    case 0x00:
      InitialiseLine(line, registers.AL());
      registers.AX = LineAndModemStatus(line);
      break;
    case 0x01:  // send one byte; a line that cannot take it reports a time-out
      if (HostTransmitterStatus(line) & 0x20) {
        TransmitHostByte(line, registers.AL());
        registers.SetAH(LineStatus(line));
      } else {
        registers.SetAH(0x80);
      }
      break;
    case 0x02:  // take the byte waiting, if any; none is a time-out
      if (Uarts[line].DataReady.load()) {
        registers.SetAL(ReadReceiver(line));
        registers.SetAH(LineStatus(line) & 0x1E);
      } else {
        registers.SetAH(0x80);
      }
      break;
    case 0x03: registers.AX = LineAndModemStatus(line); break;
    default: break;
  }
}

void ShutdownSerialHardware() {
  for (int line = 0; line < SerialLineCount; ++line) {
    CloseHostLine(line);
    UartRecord& uart = Uarts[line];
    uart.DataReady.store(false);
    uart.InterruptEnable.store(0);
    uart.ModemControl.store(0);
    uart.LineControl.store(0);
    uart.Scratch.store(0);
    uart.Divisor.store(12);
    uart.Applied = LineSettings{};
  }
  Pic.Mask.store(0xB8);
  for (auto& inService : Pic.InService) inService.store(false);
  Pic.ReadInService.store(false);
}
