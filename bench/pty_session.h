// What the benchmark harness needs to drive terminal programs from outside:
// a child on a pseudo-terminal of 80 x 25 whose output feeds a terminal
// emulator (libvterm), so "is this text on the screen" is answered as the user
// would see it; a board line (a raw pseudo-terminal pair whose slave path is
// given to the program as its serial device); and the child's CPU time and
// memory as /proc reports them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A program running on the slave side of a pseudo-terminal; Master is ours.
struct PtyChild {
  pid_t Pid = -1;   // the child, -1 once reaped
  int Master = -1;  // the pseudo-terminal's master end (non-blocking)
  int ExitStatus = -1;  // the wait status once reaped
};

// Starts argv in directory dir on a fresh 80 x 25 pseudo-terminal, with env
// added to the harness's own environment (TERM is xterm-256color unless env sets it).
PtyChild SpawnOnPty(const std::vector<std::string>& argv, const Environment& env, const std::string& dir);
// Sends signal (0: none), then waits for the child's end at most waitMs, killing it after that.
void EndChild(PtyChild& child, int signal, int waitMs = 3000);
void SendKeys(PtyChild& child, std::string_view keys);

// The screen a user would see, kept up to date from what the child writes.
class ScreenModel {
 public:
  ScreenModel();
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  void Feed(const char* bytes, size_t count);
  // Row 0 to 24 as text: ASCII as is, anything else as '?'.
  std::string Row(int row) const;
  bool Contains(std::string_view text) const;
  uint64_t BytesSeen = 0;  // everything the child wrote so far

 private:
  VTerm* Terminal;
  VTermScreen* Screen;
};

// Reads what the child wrote within timeoutMs into the model; returns the bytes
// read (0 on timeout, -1 once the child's side is closed).
long Pump(PtyChild& child, ScreenModel& screen, int timeoutMs);
// Pumps until text is on the screen; false after timeoutMs.
bool WaitForText(PtyChild& child, ScreenModel& screen, std::string_view text, int timeoutMs);
// Pumps until nothing arrived for quietMs (or limitMs passed).
void WaitQuiet(PtyChild& child, ScreenModel& screen, int quietMs, int limitMs);

// The board's end of a serial line: Master is the board, SlavePath the device
// the program opens. The harness keeps the slave open (never reading it) so the
// line survives the program closing and reopening it.
struct BoardLine {
  int Master = -1;
  int Slave = -1;
  std::string SlavePath;
};
BoardLine OpenBoardLine();
void CloseBoardLine(BoardLine& line);

// True when process pid holds path open (it has opened its serial device).
bool HoldsOpen(pid_t pid, const std::string& path);
bool WaitHoldsOpen(pid_t pid, const std::string& path, int timeoutMs);

// utime + stime of the whole process in clock ticks.
long CpuTicks(pid_t pid);
long ClockTicksPerSecond();
// A "VmRSS:" or "VmHWM:" line of /proc/<pid>/status in kB (-1 when absent).
long StatusKb(pid_t pid, const char* field);

double NowSeconds();
void SleepMs(int milliseconds);

// A scratch directory, removed with its contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return Where; }
  std::string File(const std::string& name) const { return Where + "/" + name; }

 private:
  std::string Where;
};

void WriteWholeFile(const std::string& path, std::string_view bytes, bool executable = false);
std::string ReadWholeFile(const std::string& path);
long FileSize(const std::string& path);
