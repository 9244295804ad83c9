// Display backends: what shows the video memory and where key bytes come from.
// The terminal backend drives the host terminal with ncursesw; the headless
// backend shows nothing, takes its input from a script and records bells and
// tones, so that a test can run the whole program in-process.
// The console calls a backend only through this interface.
#pragma once

#include <cstdint>

enum class CursorLook : uint8_t { Hidden, Underline, Half, Block };

// What else was ready when a wait for input bytes ended.
struct WaitEnd {
  bool Line = false;   // the serial device watched beside the terminal
  bool Woken = false;  // the wake-up event
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // Takes the host terminal (raw mode, alternate screen). Returns false when
  // it cannot; the console then stops the program.
  virtual bool Start() = 0;
  // Restores the host terminal exactly as Start found it. Idempotent.
  virtual void Stop() = 0;
  // Hands the terminal to a child program (normal mode, cursor shown) and takes it back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Takes the terminal again when someone else may have changed it (the
  // process was stopped from outside and continued): mode set again, all repainted.
  virtual void Retake() = 0;

  // True when the host terminal shows colours (else the console runs in mode 7).
  virtual bool HasColors() = 0;
  // The attribute found under the cursor at start-up (blink cleared).
  virtual uint8_t StartupAttribute() = 0;

  // Shows the 80 x 25 cells of image (character, attribute pairs); sends only
  // what changed since the last call unless full is true. Bit r of rows is
  // set for each row r (from 0) that may have changed since the last call.
  virtual void Present(const uint8_t* image, uint32_t rows, int cursorColumn, int cursorRow, CursorLook look,
                       bool full) = 0;

  // Waits at most timeoutMs (0: just look) for input bytes, also returning
  // early when wakeFd (an eventfd, or -1) or lineFd (a serial device, or -1)
  // becomes readable, as ended then says. Returns the number of bytes stored
  // in buffer (0 on timeout or wake-up). Never spins.
  virtual int ReadInput(uint8_t* buffer, int capacity, int timeoutMs, int wakeFd, int lineFd, WaitEnd& ended) = 0;
  // The descriptor that becomes readable when input bytes wait (-1: none to watch).
  virtual int InputFd() { return -1; }

  virtual void Bell() = 0;
  virtual void ToneOn(int hertz) = 0;
  virtual void ToneOff() = 0;
  // A timed wait; the headless backend records it instead of waiting.
  virtual void Sleep(int milliseconds, int wakeFd) = 0;
  // Called when the host terminal size may have changed (SIGWINCH).
  virtual void Resized() = 0;
};
