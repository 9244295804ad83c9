// What the program entry shares with the rest of the platform only: the
// break and resize flags its signal handlers set, and the wake-up event.
#pragma once

// Acts as a break signal would (the headless backend at the end of its script).
void RaiseBreak();
// True once after a SIGWINCH: the next wait re-reads the terminal size and repaints.
bool TakeResizeRequest();
// Empties the wake-up eventfd after a wait it ended.
void DrainWake();
// Stops the program with a message of its own printed on the restored terminal.
[[noreturn]] void StopWithMessage(int code, const char* message);
// The console says when it sleeps on the wake-up event, so a receive thread
// in the middle of a chunk writes the event only then; WakeIfWaiting returns
// whether it did.
void SetForegroundWaiting(bool waiting);
bool WakeIfWaiting();
