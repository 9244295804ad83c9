// The window stack and the drawing helpers. Every drawing step goes through
// the console's own window, cursor and colours, so what a frame or a box looks
// like (the scroll of a full-screen frame included) is what the console makes
// of those writes.
#include "screen/windows.h"

#include <cstring>

#include "platform/interrupts.h"
#include "platform/program.h"

WindowRectRecord WindowRect = {1, 1, ScreenWidth, ScreenHeight};
WindowStackRecord WindowStack;

int16_t ForeColor = 15;
int16_t BackColor = 1;

namespace {

// Code page 437 frame and box characters.
constexpr uint8_t FrameTopLeft = 0xD5, FrameTopRight = 0xB8;
constexpr uint8_t FrameBottomLeft = 0xD4, FrameBottomRight = 0xBE;
constexpr uint8_t FrameSide = 0xB3, DoubleHorizontal = 0xCD;
constexpr uint8_t BoxTopLeft = 0xC9, BoxTopRight = 0xBB;
constexpr uint8_t BoxBottomLeft = 0xC8, BoxBottomRight = 0xBC, BoxSide = 0xBA;

constexpr int MaxPutText = 80;

void WriteRepeated(uint8_t byte, int count) {
  for (int i = 0; i < count; ++i) WriteChar(byte);
}

void PutCharAt(int column, int row, uint8_t byte) {
  MoveCursor(column, row);
  WriteChar(byte);
}

// The sixth nesting has nowhere to save the screen: say so where the cursor is
// and stop, the message again on the restored terminal, where it can be read.
[[noreturn]] void StopNestedTooDeep() {
  WriteChar(7);
  WriteText(" Windows nested too deep ");
  WriteLine();
  StopWithMessage(0, "Windows nested too deep");
}

}  // namespace

void ResetWindowRect() {
  WindowRect = {1, 1, static_cast<int16_t>(ScreenColumns()), ScreenHeight};
  WindowStack.Depth = 0;
}

void OpenWindow(int x1, int y1, int x2, int y2, int back, int fore) {
  WindowStack.Depth++;
  if (WindowStack.Depth > MaxWindowDepth) StopNestedTooDeep();
  SavedWindow& entry = WindowStack.Entries[WindowStack.Depth - 1];
  std::memcpy(entry.Image, ScreenImage(), VideoMemorySize);
  entry.Rect = WindowRect;
  entry.SavedColumn = static_cast<int16_t>(CursorColumn());
  entry.SavedRow = static_cast<int16_t>(CursorRow());
  DrawFrame(x1, y1, x2, y2, back, fore);
  WindowRect = {static_cast<int16_t>(x1 + 1), static_cast<int16_t>(y1 + 1), static_cast<int16_t>(x2 - 1),
                static_cast<int16_t>(y2 - 1)};
}

void CloseWindow() {
  const SavedWindow& entry = WindowStack.Entries[WindowStack.Depth - 1];
  std::memcpy(ScreenImage(), entry.Image, VideoMemorySize);
  WindowRect = entry.Rect;
  SetWindow(WindowRect.Left, WindowRect.Top, WindowRect.Right, WindowRect.Bottom);
  MoveCursor(entry.SavedColumn, entry.SavedRow);
  WindowStack.Depth--;
}

void DrawFrame(int x1, int y1, int x2, int y2, int back, int fore) {
  int inner = x2 - x1 - 1;
  SetWindow(1, 1, ScreenWidth, ScreenHeight);
  SetBackColor(back);
  SetTextColor(fore);
  // The corner first: in the screen's last cell it scrolls the screen, and the
  // rest of the frame is then painted over the scrolled picture.
  PutCharAt(x2, y2, FrameBottomRight);
  MoveCursor(x1, y1);
  WriteChar(FrameTopLeft);
  WriteRepeated(DoubleHorizontal, inner);
  WriteChar(FrameTopRight);
  for (int r = y1 + 1; r <= y2 - 1; ++r) {
    MoveCursor(x1, r);
    WriteChar(FrameSide);
    WriteRepeated(' ', inner);
    WriteChar(FrameSide);
  }
  MoveCursor(x1, y2);
  WriteChar(FrameBottomLeft);
  WriteRepeated(DoubleHorizontal, inner);
  SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  MoveCursor(1, 1);
}

void PutText(int column, int row, int colour, TextView text) {
  if (text.Length > MaxPutText) text.Length = MaxPutText;
  SetTextColor(colour);
  MoveCursor(column, row);
  WriteText(text);
}

void DrawDoubleBox(int x1, int y1, int x2, int y2, int colour) {
  SetTextColor(colour);
  PutCharAt(x1, y1, BoxTopLeft);
  PutCharAt(x2, y1, BoxTopRight);
  PutCharAt(x1, y2, BoxBottomLeft);
  PutCharAt(x2, y2, BoxBottomRight);
  for (int c = x1 + 1; c <= x2 - 1; ++c) PutCharAt(c, y1, DoubleHorizontal);
  for (int c = x1 + 1; c <= x2 - 1; ++c) PutCharAt(c, y2, DoubleHorizontal);
  for (int r = y1 + 1; r <= y2 - 1; ++r) PutCharAt(x1, r, BoxSide);
  for (int r = y1 + 1; r <= y2 - 1; ++r) PutCharAt(x2, r, BoxSide);
}

void SetCursorShape(uint8_t shape) {
  struct ScanLines {
    uint8_t Start, End;  // first and last scan line of the cursor
  };
  // Normal, half, block, hidden; a monochrome adapter has 14 scan lines a cell, a colour one 8.
  static constexpr ScanLines Mono[4] = {{11, 13}, {8, 13}, {0, 13}, {31, 0}};
  static constexpr ScanLines Colour[4] = {{6, 7}, {3, 7}, {0, 7}, {31, 0}};
  if (shape > 3) return;
  const ScanLines& lines = StartupVideoMode() == 7 ? Mono[shape] : Colour[shape];
  BiosCursorType(lines.Start, lines.End);
}

void Beep() {
  Tone(200);
  Pause(250);
  Silence();
}
