// Outside programs and the printer channel.
// RunProgram maps a DOS program path to a host executable and its command tail
// to arguments (no shell ever sees them); with a hook in vector 10h the
// child's output is captured through a pseudo-terminal and handed to vector 10h
// byte by byte as teletype calls. LPT1 is KORVANEL_LPT1 (a device, a file, or
// "|command", by default "|lp -o raw"), bytes passed unchanged; a printer that
// takes nothing fails the write after a while, and a break ends the wait.
// The launcher is programs.cpp, the printer channel printer.cpp.
#pragma once

#include "platform/dos.h"

// Runs a program and waits for its end (see the design of RunProgram: the DOS
// path maps to a host executable, the tail is split at blanks into arguments,
// no shell sees it). While a hook stands in vector 10h, everything the program
// writes goes through vector 10h as teletype calls. Returns 0 once the program
// has run and ended, or the DOS error saying why it could not start: 2 none
// found, 5 found but not executable, 8 not enough memory, 11 not a program
// (a directory, a file the host cannot run).
// While a captured program runs, a Ctrl-C typed at the keyboard stops it (the
// pseudo-terminal's interrupt character, then SIGTERM, then SIGKILL); what it
// wrote until then is captured as usual and RunProgram returns 0.
int RunProgram(TextView path, TextView tail);
// Once the next captured program has run about a second, text is shown
// centred on screen row row; the cells under it come back when it ends.
void SetRunningNotice(int row, const char* text);
// True when the last program RunProgram ran was stopped by a typed Ctrl-C
// (DOS's termination type 1).
bool ProgramEndedByCtrlC();
// The signal that ended the last program RunProgram ran (a crash, a write past
// the file size limit), or 0 when it exited by itself.
int ProgramEndSignal();
// Exchanges the system's own handlers with the host's: the first call hands the
// terminal to a child program, the next takes it back and repaints.
void SwapSystemVectors();

// ---- Printer ---------------------------------------------------------------

// LPT1, opened once at start-up in raw mode (KORVANEL_LPT1: a device, a file, or "|command").
extern TextFile PrinterDevice;
void OpenPrinterDevice();
// Hands a spooled job over when the channel has been idle for a while (called
// from the console's waits) or at once when force is true (at program end).
// A job whose command failed stops the program with error 160 (the command's
// words shown after the report): while idle as soon as it is seen, never
// waiting; at the end once each command has had a bounded time, after which
// it is stopped.
void FlushPrinterChannel(bool force);
// The file layer's way to the printer: a Device TextFile (named "LPT1" or
// "PRN") hands the bytes of each write operation here. Returns 0 or the DOS
// error number (159 out of paper, 160 write fault) of a printer that fails.
int PrinterChannelWrite(const uint8_t* bytes, int count);
