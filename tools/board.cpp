// board: a 68HC11 evaluation board at the far end of a pseudo-terminal. It
// opens a pty pair, prints the slave's path ("board: /dev/pts/N") and then
// plays the board: a 68HC11E9 in expanded mode with RAM, EEPROM and the
// built-in monitor (LOAD T, MD, MM, RM, G, HELP) or a ROM of the user's.
// Bytes go and come at the speed the other end set on the line.
//
// usage: board [--link PATH] [--name-file FILE] [--dump FILE] [--once] [--fast]
//              [--rom FILE.s19] [--port-e HEX]
//   --link PATH       make PATH a symbolic link to the slave (removed at exit)
//   --name-file FILE  write the slave's path to FILE
//   --dump FILE       write the 64 KB the CPU sees to FILE after every load and at exit
//   --once            exit when the other end closes the line
//   --fast            no line pacing; programs run as fast as the host allows
//   --rom FILE.s19    run this ROM image from the reset vector instead of the monitor
//   --port-e HEX      what port E's input pins read (default 00)
#include <signal.h>

#include <cstdio>
#include <initializer_list>

#include "board/session.h"

namespace {

board::BoardSession TheBoard;  // the one board this process plays
volatile sig_atomic_t StopSignalled = 0;

void OnStopSignal(int) { StopSignalled = 1; }

// Stop signals are blocked except inside ppoll, so a stop is never missed between turns.
void InstallSignals(sigset_t& unblocked) {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &unblocked);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&unblocked, s);
}

}  // namespace

int main(int argc, char** argv) {
  // Read the options
  if (!board::ParseBoardOptions(argc, argv, TheBoard.Options)) {
    std::fprintf(stderr,
                 "usage: board [--link PATH] [--name-file FILE] [--dump FILE] [--once] [--fast]\n"
                 "             [--rom FILE.s19] [--port-e HEX]\n");
    return 2;
  }
  // Catch the stop signals
  sigset_t unblocked;
  InstallSignals(unblocked);
  // Build the board and open its line
  if (!board::StartBoard(TheBoard)) return 1;
  // Serve the line until told to stop
  while (!StopSignalled && !TheBoard.StopRequested) board::ServeOnce(TheBoard, unblocked);
  board::FinishBoard(TheBoard);
  return 0;
}
