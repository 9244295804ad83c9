// The terminal backend: shows the video memory on the host terminal with
// ncursesw and reads its key bytes raw from fd 0. Each frame sends only the
// cells that changed since the previous one (code page 437 glyphs as
// Unicode, 16 x 8 colours or a monochrome rendering), then the cursor, in one
// refresh, written to the terminal. Start saves the terminal's
// termios and Stop puts it back exactly; a terminal that cannot place its
// cursor (TERM=dumb) is refused.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/display.h"

// Gives the host terminal back using async-signal-safe calls only (a crash
// handler): its mode, the normal screen and cursor, the modes an editor may
// have left on. Does nothing when no terminal backend holds the terminal.
void RestoreTerminalInHaste();

class TerminalBackend : public DisplayBackend {
 public:
  TerminalBackend() = default;
  ~TerminalBackend() override;

  bool Start() override;
  void Stop() override;
  void Suspend() override;
  void Resume() override;
  void Retake() override;
  bool HasColors() override { return Colors; }
  uint8_t StartupAttribute() override { return 0x07; }
  void Present(const uint8_t* image, uint32_t rows, int cursorColumn, int cursorRow, CursorLook look, bool full) override;
  int ReadInput(uint8_t* buffer, int capacity, int timeoutMs, int wakeFd, int lineFd, WaitEnd& ended) override;
  int InputFd() override;
  void Bell() override;
  void ToneOn(int hertz) override;
  void ToneOff() override {}
  void Sleep(int milliseconds, int wakeFd) override;
  void Resized() override;

 private:
  bool OpenOutput();
  void CloseOutput();
  void Emit(const char* bytes);
  static void WriteAll(const char* bytes, size_t size);
  void SetCursorStyle(int style);
  void ResetCursorStyle();
  void ShowCursorStyle();
  void ResetForeignModes();
  void ArmHaste();
  void TakeTerminal();
  void SetUpColors();
  void DrawCell(int column, int row, uint8_t character, uint8_t attribute);
  void DrawAll(const uint8_t* image);
  void ShowTooSmall();
  void PlaceCursor(int cursorColumn, int cursorRow, CursorLook look);
  void DrawFrame(const uint8_t* image, int cursorColumn, int cursorRow, CursorLook look, bool full);
  void DrawHeldFrame();
  bool FitsScreen() const;
  int PairOf(int fore, int back) const;

  bool Running = false;          // Start succeeded and Stop has not run
  // A frame asked for within the minimum gap after the last one waits for the
  // next wait for input or time, so fast output costs a bounded number of frames.
  bool FrameHeld = false;              // a frame is waiting to be drawn
  const uint8_t* HeldImage = nullptr;  // its image (the console's video memory)
  int HeldColumn = 1, HeldRow = 1;     // its cursor
  CursorLook HeldLook = CursorLook::Underline;
  long long LastFrameUs = 0;           // when the last frame was drawn (steady clock)
  uint32_t ChangedRows = 0;            // rows changed since the last frame drawn (bit r for row r)
  bool Colors = false;           // the terminal shows colours
  bool BrightByBold = false;     // fewer than 16 colours: bright foregrounds are drawn bold
  bool Repaint = true;           // the next Present draws every cell
  bool SavedModeValid = false;   // SavedMode holds the termios Start found
  int Rows = 0, Columns = 0;     // the terminal's size
  bool TooSmall = false;         // the notice stands instead of the picture
  int ShownLook = -1;            // the CursorLook last shown (-1: unknown)
  bool StyleDue = false;         // the cursor's style changed: sent right after the frame
  int HandedOver = 0;            // nested Suspends not yet resumed (0: the terminal is ours)
  char SavedLocale[64] = "";     // LC_CTYPE before Start, put back by Stop
  FILE* Output = nullptr;        // ncurses' stream on the terminal (a duplicate of fd 1)
  void* Screen = nullptr;        // ncurses SCREEN of this terminal
  alignas(8) unsigned char SavedMode[256];  // struct termios of fd 0 before Start (opaque here)
  uint8_t Shown[ScreenWidth * ScreenHeight * 2];  // the image as last presented
};
