// What the program entry shares with the rest of the platform only: the
// break and resize flags its signal handlers set, and the wake-up event.
#pragma once

#include "platform/program.h"

// Acts as a break signal would (the headless backend at the end of its script).
void RaiseBreak();
// True once after a SIGWINCH: the next wait re-reads the terminal size and repaints.
bool TakeResizeRequest();
// Empties the wake-up eventfd after a wait it ended.
void DrainWake();
// Stops the program (StopWithMessage, in program.h) with the message printed on standard error.
[[noreturn]] void StopWithError(int code, const char* message);
// True while a SIGTSTP waits for the next CheckBreak to give the terminal back and stop.
bool JobStopPending();
// Text shown on the restored terminal after the report, should the program
// stop with code (a spooler's own message after its run-time error 160); its
// control bytes but line ends are shown as '?', a tab as a blank.
void SetStopDetail(int code, const char* text);
// The console says when it sleeps on the wake-up event, so a receive thread
// in the middle of a chunk writes the event only then; WakeIfWaiting returns
// whether it did.
void SetForegroundWaiting(bool waiting);
bool WakeIfWaiting();
