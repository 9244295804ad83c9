// The board as one process: the machine, its line and, unless the user gave a
// ROM of their own, the built-in monitor. One loop turn reads the line, lets
// the clock run (at the E clock's real rate, or flat out with --fast while a
// program runs), hands bytes to the monitor or the SCI, writes what is to be
// sent, and then sleeps in ppoll until the line, the next due byte or the next
// peripheral event needs it. Nothing spins: a program waiting in WAI or STOP
// and the monitor at its prompt both sleep.
#pragma once

#include <signal.h>

#include <cstdint>

#include "board/line.h"
#include "board/machine.h"
#include "board/monitor.h"

namespace board {

struct BoardOptions {
  const char* LinkPath = nullptr;  // symbolic link to the slave, or none
  const char* NameFile = nullptr;  // file that receives the slave's path, or none
  const char* DumpFile = nullptr;  // memory image written after loads and at exit, or none
  const char* RomFile = nullptr;   // the user's ROM (S-records) instead of the monitor, or none
  bool Once = false;               // exit when the other end closes
  bool Fast = false;               // no line pacing, programs run flat out
  uint8_t PortE = 0;               // what port E's input pins read
};

struct BoardSession {
  BoardOptions Options;
  Machine M;
  Line Wire;
  Monitor Built;                   // the built-in monitor (unused with a ROM of the user's)
  bool UserRom = false;            // a ROM of the user's runs from reset
  bool Greeted = false;            // the line has been opened once (banner shown, a user ROM switched on)
  uint64_t LastWallNs = 0;         // the host's clock at the last turn
  uint64_t NextInputAt = 0;        // the monitor takes its next byte at this cycle
  uint64_t LastSpeedCheckNs = 0;   // when the slave's speed was last read
  bool StopRequested = false;      // the loop ends at its next turn
};

// Parses the command line; false (with a message on stderr) when it is wrong.
bool ParseBoardOptions(int argc, char** argv, BoardOptions& options);
// Opens the line, loads the ROM or starts the monitor, publishes the slave's path.
bool StartBoard(BoardSession& session);
// One turn of the loop; signals in unblocked are let through while it sleeps.
void ServeOnce(BoardSession& session, const sigset_t& unblocked);
// The memory image at exit, the link removed.
void FinishBoard(BoardSession& session);

}  // namespace board
