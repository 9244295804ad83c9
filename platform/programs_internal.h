// What the program launcher and the printer channel share with each other,
// with the rest of the platform and with their tests: the recorded status of
// the last program, the timings that decide when a captured run is over and a
// print job handed over, and the few host helpers both use to start a child
// and wait for its end without spinning.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

// The host wait status of the last program RunProgram started (-1 when none
// could start). Recorded as DOS records it; the system never reads it.
extern int LastProgramStatus;

// Once the program itself has ended, output that keeps coming (a background
// child holding the pseudo-terminal) is read until it pauses this long.
constexpr int CaptureQuietMs = 150;
// ... but never longer than this after the end of the program.
constexpr int CaptureDrainLimitMs = 2000;
// A break asks the child to end (SIGTERM) and kills it when it has not after this.
constexpr int ChildStopGraceMs = 500;
// The foreground reads a captured program's terminal itself until it sees the
// kernel crowd its core (and has three cores or more); after this many of its
// reads it hands the reading to a thread of its own regardless, on any number
// of cores (-1: only when crowded; a variable, for tests).
extern long CaptureHandOverAfterReads;
// A spooled print job is handed over after this much idle time.
constexpr int PrinterIdleMs = 3000;
// At program end the spooler commands are given this long to finish their jobs.
constexpr int PrinterHandOverMs = 5000;
// A printer that takes no byte for this long is off: the write fails (a variable, for tests).
extern int PrinterStallLimitMs;

// Settles every print job without reporting (a channel left by an earlier run in this process).
void DiscardPrinterJobs();

// A descriptor that becomes readable when pid ends (-1 when the host has none).
int OpenPidFd(pid_t pid);
// Waits at most ms (-1: for ever) for pid to end and reaps it; false when it still runs.
bool WaitForChildExit(pid_t pid, int pidFd, int ms, int& status);

// The attributes and file actions of one spawn; every child starts with the
// host's default signal handling and nothing blocked, whatever we changed.
struct SpawnSetup {
  posix_spawnattr_t Attributes;
  posix_spawn_file_actions_t Actions;

  explicit SpawnSetup(short extraFlags);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};
