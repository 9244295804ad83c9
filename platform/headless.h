// The headless display backend: the whole program runs in-process from a
// script, showing nothing. A script is a list of steps: key codes to deliver
// (exactly as ReadKeyCode gives them), terminal bytes to decode, actions to run
// when reached (a test looks at the screen there), and waits that let the
// program loop in real time until a condition holds. When the script runs out,
// the next wait for a key acts as a break (exit code 255), so no test hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"

struct HeadlessEvent {
  enum Kind : uint8_t { Bell, Tone, Silence, Pause } What;
  int Value;  // hertz for Tone, milliseconds for Pause, 0 otherwise
  bool operator==(const HeadlessEvent&) const = default;
};

class HeadlessBackend : public DisplayBackend {
 public:
  // Delivers BIOS key codes straight to the keyboard queue: "1", {0, 49} for Alt-N.
  HeadlessBackend& Keys(std::string codes);
  HeadlessBackend& Keys(std::initializer_list<uint8_t> codes);
  // Delivers bytes as the host terminal would send them (through the key decoder).
  HeadlessBackend& TerminalBytes(std::string bytes);
  // Runs action when the program first waits for input after the previous step.
  HeadlessBackend& Then(std::function<void()> action);
  // Lets the program run (its key tests find nothing) until condition is true,
  // or timeoutMs passed; a timeout is recorded in TimedOut.
  HeadlessBackend& WaitFor(std::function<bool()> condition, int timeoutMs = 5000);

  bool Colors = true;             // false: a monochrome terminal
  uint8_t Attribute = 0x07;       // attribute under the cursor at start-up
  std::vector<HeadlessEvent> Events;  // bells, tones and pauses in order
  int Presents = 0;               // how many times the screen was shown
  bool TimedOut = false;          // a WaitFor condition never came true
  bool Started = false, Suspended = false;
  CursorLook LastLook = CursorLook::Underline;  // cursor look at the last Present
  int LastCursorColumn = 0, LastCursorRow = 0;  // 1-based absolute, at the last Present

  bool Start() override;
  void Stop() override;
  void Suspend() override;
  void Resume() override;
  void Retake() override {}
  bool HasColors() override { return Colors; }
  uint8_t StartupAttribute() override { return Attribute; }
  void Present(const uint8_t* image, uint32_t rows, int cursorColumn, int cursorRow, CursorLook look, bool full) override;
  int ReadInput(uint8_t* buffer, int capacity, int timeoutMs, int wakeFd, int lineFd, WaitEnd& ended) override;
  void Bell() override;
  void ToneOn(int hertz) override;
  void ToneOff() override;
  void Sleep(int milliseconds, int wakeFd) override;
  void Resized() override {}

 private:
  struct Step {
    enum Kind : uint8_t { KeyCodes, Bytes, Action, Wait } What;
    std::string Data;
    std::function<bool()> Condition;
    std::function<void()> Run;
    int TimeoutMs = 0;
    long StartedAtMs = -1;
  };
  std::deque<Step> Script;

  void PlayKeyCodes(Step& step);
  int PlayBytes(Step& step, uint8_t* buffer, int capacity);
  void PlayWait(Step& step, int wakeFd, int lineFd, WaitEnd& ended, int timeoutMs);
};

// Screen helpers for tests: the character or attribute of an absolute cell
// (1-based column and row), and a row's characters as text.
uint8_t CellChar(int column, int row);
uint8_t CellAttr(int column, int row);
std::string ScreenRow(int row, int fromColumn = 1, int toColumn = 80);
