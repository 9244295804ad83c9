// The PC text console and keyboard, carried by the host.
// Video memory is a 4096-byte array (80 x 25 cells of character and attribute,
// then 96 spare bytes); window, cursor, colours, wrap and scroll work on it as
// the PC console does, and a display backend shows it on demand: before every
// wait for a key or time, and at most every ~15 ms during continuous output.
// Keys come from the backend's bytes through the key decoder as BIOS codes.
// Every key read, key test and output first honours a pending break.
#pragma once

#include <cstdint>

#include "platform/text.h"

class DisplayBackend;

constexpr int ScreenWidth = 80;
constexpr int ScreenHeight = 25;
constexpr int VideoMemorySize = 4096;

// Starts the console on the backend given to RunProgramEntry: takes the host
// terminal, reads the start-up attribute and video mode, makes the whole
// screen the window (RunProgramEntry has installed the break and resize signals).
void InitConsole();
// Gives the host terminal back exactly as it was; safe to call twice.
void ShutdownConsole();
// The backend of the running console (the editor launch hands the terminal over through it).
DisplayBackend& ConsoleBackend();

void SetWindow(int x1, int y1, int x2, int y2);
void ClearWindow();
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
void SetTextColor(int colour);
void SetBackColor(int colour);
void RestoreNormalAttribute();
void WriteChar(uint8_t byte);
void WriteText(TextView text);
void WriteLine();

bool KeyWaiting();
uint8_t ReadKeyCode();

void Tone(int hertz);
void Silence();
void Pause(int milliseconds);

uint8_t* ScreenImage();  // the 4096 bytes of text video memory
int ScreenColumns();     // the BIOS data byte at 0040:004A (80)
int StartupVideoMode();  // 7 when the host terminal has no colours, otherwise 3

// The hardware cursor, as the BIOS video service 01h sets it (start, end scan lines).
void SetHardwareCursorLines(int start, int end);

// Shows the video memory now (also done by every wait); the editor launch and
// a resize use RepaintConsole to send the whole picture again.
void RenderConsole();
void RepaintConsole();
