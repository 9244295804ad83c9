// The window stack and the drawing helpers every screen is built on.
// OpenWindow saves the whole screen image, the active window and the cursor,
// draws a framed window and makes its interior the active window; CloseWindow
// puts all three back, so a dialog leaves no trace on the screen beneath it.
// Five windows can be nested; a sixth stops the program.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/text.h"

struct WindowRectRecord {
  int16_t Left, Top, Right, Bottom;  // absolute 1-based screen columns and rows
};

struct SavedWindow {
  uint8_t Image[VideoMemorySize];   // the screen image as it was
  WindowRectRecord Rect;            // the window that was active
  int16_t SavedColumn, SavedRow;    // the cursor, relative to that window
};

struct WindowStackRecord {
  int16_t Depth;           // saved windows, 0 to 5
  SavedWindow Entries[5];  // slot k-1 holds what the k-th nested OpenWindow saved
};

constexpr int MaxWindowDepth = 5;

extern WindowRectRecord WindowRect;  // the console's active window, as the system last set it
extern WindowStackRecord WindowStack;

// The two colour variables every screen sets before it opens its window.
extern int16_t ForeColor;
extern int16_t BackColor;

void ResetWindowRect();
void OpenWindow(int x1, int y1, int x2, int y2, int back, int fore);
void CloseWindow();
void DrawFrame(int x1, int y1, int x2, int y2, int back, int fore);
void PutText(int column, int row, int colour, TextView text);
void DrawDoubleBox(int x1, int y1, int x2, int y2, int colour);
void SetCursorShape(uint8_t shape);  // 0 normal, 1 half, 2 block, 3 hidden
void Beep();
