// The on-chip peripherals behind the register block: the SCI, port B's output
// latch, port E's inputs, the free-running counter with its output compares,
// overflow and real-time interrupt, the EEPROM's PPROG programming model and
// the time-protected set-up registers. Peripherals keep their own schedule:
// ServicePeripherals brings them up to the machine's clock (flags set, bytes
// shifted in and out, interrupts raised) and says when it next needs a look.
#pragma once

#include <cstdint>

#include "board/machine.h"

namespace board {

// PPROG bits.
constexpr uint8_t PprogByte = 0x10, PprogRow = 0x08, PprogErase = 0x04, PprogLatch = 0x02, PprogPump = 0x01;
// One EEPROM program or erase takes 10 ms of E clock.
constexpr uint64_t EepromOperationCycles = EClockHz / 100;

// Every register to its reset value; the counter, the SCI and the EEPROM idle.
void ResetPeripherals(Machine& m);
uint8_t ReadRegister(Machine& m, uint8_t offset);
void WriteRegister(Machine& m, uint8_t offset, uint8_t value);
// The register's value as a read would show it, without side effects.
uint8_t PeekRegister(const Machine& m, uint8_t offset);

// Brings the peripherals up to m.Cycles and sets m.NextEvent.
void ServicePeripherals(Machine& m);
// The vector address of the highest-priority interrupt waiting (masks of the
// peripherals applied, the I bit not), or 0.
uint16_t PendingInterruptVector(const Machine& m);
// The line has new bytes for the receiver.
void LineInputArrived(Machine& m);
// Sends at once what the SCI's shifter and data register still hold, as a
// monitor waits for TC before it speaks itself.
void FinishTransmitting(Machine& m);

// ---- EEPROM -----------------------------------------------------------------

// A CPU write into the EEPROM's addresses: latched while EELAT is set, lost while programming.
void WriteEepromAddress(Machine& m, uint16_t address, uint8_t value);
// True while the charge pump is on (EEPGM set): the EEPROM takes no writes.
bool EepromBusy(const Machine& m);
// The EEPROM block that address is in is protected by BPROT.
bool EepromProtected(const Machine& m, uint16_t address);
void WritePprog(Machine& m, uint8_t value);

}  // namespace board
