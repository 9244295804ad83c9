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
// writes goes through vector 10h as teletype calls. Returns the DOS error of
// the start (2 when not found), which no caller reads.
int RunProgram(TextView path, TextView tail);
// Exchanges the system's own handlers with the host's: the first call hands the
// terminal to a child program, the next takes it back and repaints.
void SwapSystemVectors();

// ---- Printer ---------------------------------------------------------------

// LPT1, opened once at start-up in raw mode (KORVANEL_LPT1: a device, a file, or "|command").
extern TextFile PrinterDevice;
void OpenPrinterDevice();
// Hands a spooled job over when the channel has been idle for a while (called
// from the console's waits) or at once when force is true (at program end).
void FlushPrinterChannel(bool force);
// The file layer's way to the printer: a Device TextFile (named "LPT1" or
// "PRN") hands the bytes of each write operation here. Returns 0 or the DOS
// error number (159 out of paper, 160 write fault) of a printer that fails.
int PrinterChannelWrite(const uint8_t* bytes, int count);
