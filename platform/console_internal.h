// What the console shares with the rest of the platform only: the program
// entry resets it for each run, the headless backend feeds its key queue and
// reads its video memory without counting as output.
#pragma once

#include <cstdint>

class DisplayBackend;

// Forgets every piece of console state; backend is started by the next InitConsole.
void ResetConsole(DisplayBackend* backend);
// Puts one BIOS key code at the end of the keyboard queue; false when it is full.
bool PushKeyCode(uint8_t code);
// The video memory, read without marking the screen as changed.
const uint8_t* ConsoleVideo();
// Teaches the key decoder a sequence the terminal's description names.
void AddTerminalKeySequence(const char* bytes, uint8_t scan);
// A foreground wait outside the console (a full transmitter): the picture goes
// out if it is due, as before a wait for a key.
void ShowWhileWaiting();
// The foreground comes back from a long pause outside the console (a captured
// program's run): what it draws next is a new burst, shown whole at its wait.
void NoteForegroundResumed();
// True while the console holds the host terminal (between InitConsole and ShutdownConsole).
bool ConsoleStarted();
// While a captured program runs: the descriptor that becomes readable when
// the keyboard has typed something (-1: none), and one look at it that puts
// the keys in the queue, taking out a Ctrl-C (code 3), which it reports.
int KeyboardFd();
bool TakeTypedInterrupt();
// True while the key decoder holds the start of a sequence (a lone Esc waits out its delay).
bool KeyBytesPending();
