// The program's life on the host: its entry, its end and the run-time error
// report. StopProgram unwinds (as an exception) to RunProgramEntry, which runs
// the registered cleanups, gives the terminal back, prints the message and
// returns the exit code, so a test can run the whole program in-process.
// A break (SIGINT, SIGTERM, SIGHUP) is noticed by CheckBreak, which the console
// calls at every key read, key test and output and the ports at every read.
// Every other signal that would end the process ends the run the same way and
// then the process by that signal; a crash puts the terminal back from its
// handler. SIGTSTP and SIGCONT hand the terminal over and take it back.
#pragma once

#include <source_location>

class DisplayBackend;

// Thrown by StopProgram and caught by the program entry (RunProgramEntry),
// which cleans up, restores the terminal, prints Message and exits with Code.
struct ProgramStop {
  int Code;                      // exit code 0 to 255
  char Message[96];              // printed on the restored terminal (may be empty)
  char Detail[512];              // printed after it (may be empty)
  int Signal = 0;                // the signal that ended the run, or 0
  bool ToStandardError = false;  // Message goes to standard error rather than output
};

[[noreturn]] void StopProgram(int code);
// Stops with a message of its own printed on the restored terminal.
[[noreturn]] void StopWithMessage(int code, const char* message);
// Stops with "Runtime error NNN at SSSS:OOOO." (location from the source place).
[[noreturn]] void RunTimeError(int code, std::source_location where = std::source_location::current());

// Runs body (the program's own steps) as the program on a display backend, with
// drive C: mounted on the current host directory: any StopProgram ends it,
// every cleanup registered with AtProgramEnd runs (last first), the serial
// hardware and the console are shut down, the printer job handed over, the
// message printed on the restored terminal. Returns the exit code; never exits
// the process, so tests run the program in-process again and again.
int RunProgramEntry(DisplayBackend& backend, void (*body)());
// The signal that ended the last run (SIGQUIT, SIGUSR1 ...), or 0. Its exit
// code is 128 + the signal; EndBySignal ends the process by that signal, so
// its parent sees the status such a signal gives.
int SignalThatEndedRun();
[[noreturn]] void EndBySignal(int number);
// Registers a cleanup for the current run (a serial line to close, a child to stop).
void AtProgramEnd(void (*cleanup)());

// Ends the program with "^C", a line end and exit code 255 when a break signal came.
void CheckBreak();
// True once a break signal came (for loops that must stop a child first).
bool BreakPending();
// The eventfd the platform's waits watch; signals and received bytes write it.
int WakeFd();
void Wake();
