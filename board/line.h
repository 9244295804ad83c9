// The board's serial line: the master of a pseudo-terminal pair whose slave
// the workbench opens as its COM port. Bytes read from the master wait in a
// small buffer until the board takes them; bytes for the other end are
// gathered and written when the loop turns (or the buffer fills). The line's
// speed is the one the other end set on the slave (tcgetattr on a short-lived
// descriptor of our own): one character then takes start, data, parity and
// stop bits at that rate, which paces the SCI, the monitor's input and what
// the board sends, unless the board runs unpaced (--fast). While nobody holds
// the slave the master reports a hang-up; output is dropped then.
#pragma once

#include <cstdint>

#include "board/machine.h"
#include "board/monitor.h"

namespace board {

constexpr int LineInputCapacity = 4096;
constexpr int LineOutputCapacity = 4096;

struct Line : SerialLink, MonitorOutput {
  int Master = -1;                 // the pty master we speak through
  char SlavePath[128] = {};        // what the other end opens
  bool Connected = false;          // someone holds the slave now
  bool Fast = false;               // unpaced: bytes are taken and given as fast as they come
  uint32_t CharacterCycles = EClockHz * 10 / 9600;  // E cycles per character at the slave's speed
  uint8_t Input[LineInputCapacity];    // read from the master, not yet taken
  int InputStart = 0, InputEnd = 0;
  uint8_t Output[LineOutputCapacity];  // for the other end, not yet written
  int OutputLength = 0;
  uint64_t OutputFreeAtNs = 0;     // paced: the wire is busy with what was written until then
  bool OutputBlocked = false;      // the pty took nothing at the last try: wait for it to drain
  bool Stalled = false;            // the other end took nothing for a whole wait: no more waits until it does

  bool ByteWaiting() override { return InputStart != InputEnd; }
  bool HasInput() const { return InputStart != InputEnd; }
  uint8_t NextByte() override;
  bool PutByte(uint8_t byte) override;
  uint32_t ByteCycles() override { return Fast ? 0 : CharacterCycles; }
  void Send(const char* text, int length) override;
};

// The host's monotonic clock in nanoseconds: what pacing and the real-time clock count in.
uint64_t NowNs();
// Opens the pair, makes the slave raw and the master non-blocking.
bool OpenLine(Line& line);
// Reads what the master holds into the input buffer; false when the other end let go.
bool FillInput(Line& line);
// Writes what waits (paced, what the line has carried by now); with wait, all
// of it at once, or until the other end stops reading for a second.
void FlushOutput(Line& line, bool wait);
// Milliseconds until paced output can go on (-1: nothing waits or the pty is full).
int OutputDueMs(const Line& line);
// Reads the slave's speed and format again.
void RefreshLineSpeed(Line& line);
// Forgets the input (a stopped program's unread bytes, a closed line's).
void DropInput(Line& line);
// Takes the bytes up to and including the first Ctrl-X if one waits; true then.
bool TakeStopRequest(Line& line);

}  // namespace board
