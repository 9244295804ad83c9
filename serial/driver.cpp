// The serial port driver: the BIOS sets the line up, the UART's received-data
// interrupt fills ReceiveRing, the foreground empties it with RingGet and sends
// by polling the line status. The handler and RingGet share the ring without a
// lock: each stores or reads its byte before it moves Count, and Count moves
// only by atomic increments and decrements.
#include "serial/driver.h"

#include "settings/settings.h"

ReceiveRingRecord ReceiveRing;
InterruptHandler SavedSerialVector = nullptr;

namespace {

constexpr uint16_t PicCommand = 0x20;  // the 8259's command port
constexpr uint16_t PicMask = 0x21;     // the 8259's mask register
constexpr uint8_t EndOfInterrupt = 0x20;

bool OnCom1() { return PortOffset == 0x100; }
uint16_t UartBase() { return static_cast<uint16_t>(0x2F8 + PortOffset); }
int SerialVector() { return OnCom1() ? 0x0C : 0x0B; }
uint8_t LineMaskBit() { return OnCom1() ? 0x10 : 0x08; }

// Wraps a ring position: 1, 2, ... 1024, 1, ...
uint16_t NextPosition(uint16_t position) {
  return position >= ReceiveRingSize ? 1 : static_cast<uint16_t>(position + 1);
}

}  // namespace

uint8_t SerialParameters(TextView speed, TextView parity, TextView dataBits, TextView stopBits) {
  uint8_t byte;
  if (Equals(speed, "300")) byte = 0x40;
  else if (Equals(speed, "1200")) byte = 0x80;
  else if (Equals(speed, "2400")) byte = 0xA0;
  else byte = 0xE0;  // "9600", and a hand-edited speed the BIOS cannot set: the usual board speed
  if (Equals(stopBits, "2")) byte |= 0x04;
  byte |= Equals(dataBits, "7") ? 0x02 : 0x03;
  // The settings dialog admits lowercase letters too: they mean what the capitals mean.
  if (Equals(parity, "E") || Equals(parity, "e")) byte |= 0x18;
  else if (Equals(parity, "O") || Equals(parity, "o")) byte |= 0x08;
  return byte;
}

void SetupSerialLine(TextView port, TextView speed, TextView parity, TextView dataBits, TextView stopBits) {
  uint16_t number;
  if (Equals(port, "1")) number = 0;
  else if (Equals(port, "2")) number = 1;
  else number = OnCom1() ? 0 : 1;  // a hand-edited port: set up the line OpenSerialPort will use
  BiosSerialInit(number, SerialParameters(speed, parity, dataBits, stopBits));
}

void ResetReceiveRing() {
  ReceiveRing.WriteIndex = 1;
  ReceiveRing.ReadIndex = 1;
  ReceiveRing.Count.store(0);
  for (uint8_t& byte : ReceiveRing.Bytes) byte = 0;
}

void OpenSerialPort() {
  ResetReceiveRing();
  SavedSerialVector = GetInterruptVector(SerialVector());
  SetInterruptVector(SerialVector(), ReceiveHandler);
  // The vector is in place before the line is unmasked, the line before the UART interrupts.
  PortOut(PicMask, static_cast<uint8_t>(PortIn(PicMask) & ~LineMaskBit()));
  uint16_t base = UartBase();
  PortOut(base + 3, PortIn(base + 3) & 0x7F);  // divisor latch closed: registers 0 and 1 are data and IER
  PortOut(base + 1, 0x01);                      // received data available, nothing else
  PortOut(base + 4, 0x0B);                      // DTR, RTS and OUT2, which connects the interrupt
  PortOut(PicCommand, EndOfInterrupt);
}

void CloseSerialPort() {
  PortOut(PicMask, PortIn(PicMask) | LineMaskBit());
  uint16_t base = UartBase();
  PortOut(base + 1, 0x00);
  PortOut(base + 4, 0x00);  // DTR, RTS and OUT2 drop
  PortOut(PicCommand, EndOfInterrupt);
  SetInterruptVector(SerialVector(), SavedSerialVector);
}

void ReceiveHandler(Registers&) {
  EnableInterrupts();
  uint16_t count = ReceiveRing.Count.load();
  if (count < ReceiveRingSize) {
    ReceiveRing.Bytes[ReceiveRing.WriteIndex - 1] = PortIn(UartBase());
    ReceiveRing.WriteIndex = NextPosition(ReceiveRing.WriteIndex);
    ReceiveRing.Count.fetch_add(1);  // after the byte is stored, so RingGet never sees it early
  }
  // A full ring leaves the byte in the UART; it is taken once RingGet has made room.
  DisableInterrupts();
  PortOut(PicCommand, EndOfInterrupt);
}

uint8_t RingGet() {
  if (ReceiveRing.Count.load() == 0) return 0;
  uint8_t byte = ReceiveRing.Bytes[ReceiveRing.ReadIndex - 1];
  ReceiveRing.ReadIndex = NextPosition(ReceiveRing.ReadIndex);
  ReceiveRing.Count.fetch_sub(1);  // after the byte is read, so the handler never overwrites it early
  return byte;
}

void SendByte(uint8_t byte) {
  uint16_t base = UartBase();
  while ((PortIn(base + 5) & 0x20) == 0) {
  }
  PortOut(base, byte);
}

void SendText(TextView text) {
  for (int i = 0; i < text.Length; ++i) SendByte(text.Chars[i]);
}
