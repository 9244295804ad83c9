// The interrupt vector table of the virtual PC and the BIOS video service.
// Vectors are atomic because the serial receive thread reads 0Bh and 0Ch
// while the foreground may be setting them; a call goes through whatever
// handler stands in the vector at that moment.
#include "platform/interrupts.h"

#include <atomic>

#include "platform/console.h"
#include "platform/interrupts_internal.h"

std::atomic<InterruptHandler> InterruptVectorTable[InterruptVectorCount];

namespace {

constexpr int VectorCount = InterruptVectorCount;
constexpr int VideoVector = 0x10;
constexpr int SerialVector = 0x14;

std::atomic<InterruptHandler>* const Vectors = InterruptVectorTable;

void IgnoreInterrupt(Registers&) {}

bool ValidVector(int number) { return number >= 0 && number < VectorCount; }

}  // namespace

void ResetInterruptVectors() {
  for (auto& vector : InterruptVectorTable) vector.store(IgnoreInterrupt);
  Vectors[VideoVector].store(BiosVideoService);
  Vectors[SerialVector].store(BiosSerialService);
}

InterruptHandler GetInterruptVector(int number) {
  return ValidVector(number) ? Vectors[number].load() : IgnoreInterrupt;
}

void SetInterruptVector(int number, InterruptHandler handler) {
  if (ValidVector(number)) Vectors[number].store(handler != nullptr ? handler : IgnoreInterrupt);
}

void CallInterrupt(int number, Registers& registers) {
  InterruptHandler handler = GetInterruptVector(number);
  if (handler == nullptr) handler = IgnoreInterrupt;  // the table before its first reset
  handler(registers);
}

void CallPreviousHandler(InterruptHandler handler, Registers& registers) {
  if (handler != nullptr) handler(registers);
}

void BiosCursorType(uint8_t start, uint8_t end) {
  Registers registers;
  registers.SetAH(0x01);
  registers.CX = static_cast<uint16_t>(start << 8 | end);
  registers.BX = 0;
  CallInterrupt(VideoVector, registers);
}

void BiosSerialInit(uint16_t port, uint8_t parameters) {
  Registers registers;
  registers.SetAH(0x00);
  registers.SetAL(parameters);
  registers.DX = port;
  CallInterrupt(SerialVector, registers);
}

void BiosVideoService(Registers& registers) {
  switch (registers.AH()) {
    case 0x01: SetHardwareCursorLines(registers.CH(), registers.CL()); break;
    case 0x0E: WriteChar(registers.AL()); break;
    default: break;
  }
}
