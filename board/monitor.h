// The board's built-in monitor, written in C++ beside the CPU rather than as
// 68HC11 code: it owns the ROM at $E000, whose vectors lead through 3-byte
// JMP slots in RAM ($00C4-$00FF, one per vector, so a program can take an
// interrupt) back to entry points at $E000+n where the CPU hands over.
// At its "> " prompt it reads the line itself: LOAD T, MD, MM, RM, G and HELP.
// G runs the user's program; SWI, an illegal opcode, an interrupt the program
// did not claim, a fault (a write to the ROM, the stack in the register
// block) or Ctrl-X on the line bring the monitor back with the registers shown.
// EEPROM bytes a load brings are programmed as the chip's PPROG allows: one
// erase or program at a time, 10 ms each; what arrives meanwhile is lost, and
// the verify after the load names the first address that does not hold its byte.
#pragma once

#include <cstdint>

#include "board/machine.h"
#include "board/srecord.h"

namespace board {

// Where the monitor's replies go.
struct MonitorOutput {
  virtual ~MonitorOutput() = default;
  virtual void Send(const char* text, int length) = 0;
};

enum class MonitorMode : uint8_t { Command, Load, Settle, Running };

constexpr int CommandCapacity = 80;

// An erase done, the byte it was for still to be programmed.
struct PendingProgram {
  bool Waiting = false;
  uint16_t Address = 0;
  uint8_t Value = 0xFF;
};

struct Monitor : SRecordSink {
  Machine* M = nullptr;
  MonitorOutput* Out = nullptr;
  bool Fast = false;                  // an unpaced line: EEPROM writes wait instead of failing
  MonitorMode Mode = MonitorMode::Command;
  char Line[CommandCapacity + 1] = {};  // the command being typed
  int LineLength = 0;
  bool LastWasCr = false;             // swallow the LF of a CR LF pair
  SRecordReader Reader;               // the load in progress
  uint64_t SettleUntil = 0;           // end of the quiet time after S9, in E cycles
  PendingProgram Pending;             // the second half of an erase-then-program
  CpuRegisters User;                  // the program's registers while the monitor runs
  uint8_t Expected[65536];            // what the load stored at each address ...
  uint8_t Written[65536 / 8];         // ... for the addresses it stored
  void Data(uint16_t address, uint8_t byte) override;
  void End() override;
};

// Sets up the machine as the monitor's reset does: ROM, RAM vector slots, SCI, BPROT.
void StartMonitor(Monitor& monitor, Machine& m, MonitorOutput& out, bool fast);
// The banner and prompt when someone opens the line (the first time), or a fresh prompt.
void GreetLine(Monitor& monitor, bool first);
// One byte from the line while the monitor, not a program, reads it.
void MonitorReceive(Monitor& monitor, uint8_t byte);
// The cycle at which MonitorTick has something to do, or NoEvent.
uint64_t MonitorDeadline(const Monitor& monitor);
void MonitorTick(Monitor& monitor);
// The run stopped (m.Stop says why): back to the prompt with the registers.
void ProgramStopped(Monitor& monitor);
// The line was closed: a load in progress is dropped.
void LineClosed(Monitor& monitor);

}  // namespace board
