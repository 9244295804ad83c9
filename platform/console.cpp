// The PC text console over 4096 bytes of video memory, shown by a display
// backend on demand. Output changes only the memory and bumps an activity
// counter; the picture goes to the backend before every wait and, during
// continuous output, at most every ~15 ms. Keys come from the backend's bytes
// through the key decoder into a fixed ring of BIOS codes. KeyWaiting never
// spins: while the foreground keeps writing it only glances at the terminal
// (at most once a millisecond); otherwise it waits briefly on the terminal and
// on the wake-up event, which a received serial byte or a signal sets. While
// a received burst is still arriving, a wait shows a picture only once the
// last one is ~15 ms old, as during continuous output.
#include "platform/console.h"

#include <cstring>

#include "platform/clock_internal.h"
#include "platform/console_internal.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/program.h"
#include "platform/program_internal.h"
#include "platform/programs.h"
#include "platform/serial_line.h"
#include "platform/upload_pacing_internal.h"

namespace {

constexpr int KeyQueueSize = 256;
constexpr int InputChunk = 64;              // terminal bytes read per look
constexpr long RenderIntervalUs = 15000;    // longest gap between frames during output
constexpr long GlanceIntervalUs = 1000;     // terminal looks while the foreground is busy
constexpr long EscDelayUs = 20000;          // a lone Esc is a key once this passed
constexpr int KeyTestWaitMs = 20;           // KeyWaiting's idle wait
constexpr int KeyReadWaitMs = 250;          // ReadKeyCode's idle wait between chores
constexpr uint32_t OutputClockMask = 0xFF;  // output operations between clock checks
constexpr uint32_t GlanceClockMask = 0x0F;  // busy key tests between clock checks

struct KeyQueue {
  uint8_t Codes[KeyQueueSize];  // ring of BIOS key codes
  int Head;                     // next code to read
  int Count;                    // codes waiting
};

struct ConsoleRecord {
  DisplayBackend* Backend;      // the backend of this run (null outside a run)
  bool Started;                 // the backend holds the host terminal
  uint8_t Video[VideoMemorySize];
  int Left, Top, Right, Bottom;  // active window, absolute 1-based
  int Column, Row;               // cursor, absolute 1-based
  uint8_t Attribute;             // current colours, back << 4 | fore
  uint8_t NormalAttribute;       // found under the cursor at start-up, blink cleared
  int VideoMode;                 // 3 colour, 7 monochrome
  CursorLook Look;               // the hardware cursor's shape
  uint32_t Activity;             // bumped by every output operation
  uint32_t ActivitySeen;         // Activity at the previous KeyWaiting
  uint32_t Glances;              // busy key tests, so the clock is read only now and then
  bool Changed;                  // the picture differs from the last frame
  uint32_t ChangedRows;          // the rows written since the last frame (bit r - 1 for row r)
  bool FullFrame;                // the next frame repaints everything
  long long FreshUs;             // when the picture was last current: a frame, or the end of a wait
  long long FrameUs;             // when the last frame was drawn
  long long LastGlanceUs;        // when the terminal was last looked at
  long long PendingSinceUs;      // when the decoder last got bytes of an unfinished sequence
  KeyQueue Keys;
  KeyDecoder Decoder;
  uint8_t Input[InputChunk];     // terminal bytes being decoded
  uint8_t Decoded[2 * InputChunk + 4];
};

ConsoleRecord Console;

int WindowWidth() { return Console.Right - Console.Left + 1; }
int WindowHeight() { return Console.Bottom - Console.Top + 1; }

uint8_t* Cell(int column, int row) { return Console.Video + 2 * ((row - 1) * ScreenWidth + (column - 1)); }

constexpr uint32_t AllRows = (1u << ScreenHeight) - 1;

void FillCells(int column, int row, int count) {
  Console.ChangedRows |= 1u << (row - 1);
  uint8_t* cell = Cell(column, row);
  for (int i = 0; i < count; ++i, cell += 2) {
    cell[0] = ' ';
    cell[1] = Console.Attribute;
  }
}

void BlankScreen(uint8_t attribute) {
  Console.ChangedRows = AllRows;
  for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) {
    Console.Video[2 * i] = ' ';
    Console.Video[2 * i + 1] = attribute;
  }
}

void EnsureStarted() {
  if (!Console.Started && Console.Backend != nullptr) InitConsole();
}

void Frame() {
  if (!Console.Started) return;
  Console.Backend->Present(Console.Video, Console.ChangedRows, Console.Column, Console.Row, Console.Look,
                           Console.FullFrame);
  Console.ChangedRows = 0;
  Console.FullFrame = false;
  Console.Changed = false;
  Console.FreshUs = Console.FrameUs = MonotonicUs();
}

void FrameIfChanged() {
  if (Console.Changed || Console.FullFrame) Frame();
}

// The window is the whole screen, the cursor at its top left, as after start-up.
void WholeScreenWindow() {
  Console.Left = Console.Top = Console.Column = Console.Row = 1;
  Console.Right = ScreenWidth;
  Console.Bottom = ScreenHeight;
}

// Every output operation: counts as activity and, now and then, lets a long run of output be seen.
void NoteOutput() {
  Console.Changed = true;
  ++Console.Activity;
  if ((Console.Activity & OutputClockMask) == 0 && Console.Started &&
      MonotonicUs() - Console.FreshUs >= RenderIntervalUs)
    Frame();
}

void ScrollWindowUp() {
  int bytes = 2 * WindowWidth();
  for (int row = Console.Top; row < Console.Bottom; ++row)
    std::memmove(Cell(Console.Left, row), Cell(Console.Left, row + 1), bytes);
  Console.ChangedRows |= ((1u << Console.Bottom) - 1) & ~((1u << (Console.Top - 1)) - 1);
  FillCells(Console.Left, Console.Bottom, WindowWidth());
}

void LineFeed() {
  if (Console.Row < Console.Bottom)
    ++Console.Row;
  else
    ScrollWindowUp();
}

void PutGlyph(uint8_t byte) {
  Console.ChangedRows |= 1u << (Console.Row - 1);
  uint8_t* cell = Cell(Console.Column, Console.Row);
  cell[0] = byte;
  cell[1] = Console.Attribute;
  if (++Console.Column > Console.Right) {
    Console.Column = Console.Left;
    LineFeed();
  }
}

void PushCodes(const uint8_t* codes, int count) {
  for (int i = 0; i < count; ++i) PushKeyCode(codes[i]);
}

// Room for what a chunk of terminal bytes can decode to, so the ring never overflows.
int InputRoom() {
  int free = KeyQueueSize - Console.Keys.Count - 4;
  int bytes = free / 2;
  return bytes < InputChunk ? bytes : InputChunk;
}

// A lone Esc becomes a key after the Esc delay; a terminal string is given up after a longer pause.
long long PendingDelayUs() { return KeyDecoderInString(Console.Decoder) ? KeyStringDelayMs * 1000LL : EscDelayUs; }

void FlushStaleEscape(long long now) {
  if (KeyDecoderPending(Console.Decoder) && now - Console.PendingSinceUs >= PendingDelayUs())
    PushCodes(Console.Decoded, FlushKeyDecoder(Console.Decoder, Console.Decoded, sizeof Console.Decoded));
}

// One look at the terminal (timeoutMs 0) or one bounded wait for it; false
// when the wake-up event was not seen set (it need not be emptied then).
bool ReadTerminal(int timeoutMs) {
  int room = InputRoom();
  if (room <= 0) return true;
  if (KeyDecoderPending(Console.Decoder)) {
    long long left = (PendingDelayUs() - (MonotonicUs() - Console.PendingSinceUs)) / 1000 + 1;
    if (left < timeoutMs) timeoutMs = left > 0 ? static_cast<int>(left) : 0;
  }
  // A wait (not a glance) watches the serial line too, and takes its bytes itself.
  bool gave = false;
  int lineFd = timeoutMs != 0 ? WatchHostLines(gave) : -1;
  if (gave) timeoutMs = 0;  // received bytes wait in the ring
  WaitEnd ended;
  int count = Console.Backend->ReadInput(Console.Input, room, timeoutMs, WakeFd(), lineFd, ended);
  if (lineFd >= 0) EndWatchingHostLines(ended.Line);
  long long now = MonotonicUs();
  if (count > 0) {
    PushCodes(Console.Decoded,
              DecodeKeyBytes(Console.Decoder, Console.Input, count, Console.Decoded, sizeof Console.Decoded));
    if (KeyDecoderPending(Console.Decoder)) Console.PendingSinceUs = now;
  } else {
    FlushStaleEscape(now);
  }
  Console.LastGlanceUs = now;
  return ended.Woken;
}

void FollowResize() {
  if (!TakeResizeRequest() || !Console.Started) return;
  Console.Backend->Resized();
  Console.FullFrame = true;
}

// The idle wait: show the picture, hand a spooled print job over, then wait
// for a key, a wake-up or the timeout. In a received burst the picture waits
// for the burst's end or its interval, and the wait lasts no longer than that.
void IdleWait(int timeoutMs) {
  FollowResize();
  long long sinceFrame = MonotonicUs() - Console.FrameUs;
  if (HostLinesReceiving() && sinceFrame < RenderIntervalUs && !Console.FullFrame) {
    int left = static_cast<int>((RenderIntervalUs - sinceFrame) / 1000) + 1;
    if (left < timeoutMs) timeoutMs = left;
  } else {
    FrameIfChanged();
  }
  FlushPrinterChannel(false);
  NudgeLinesAwaitingRoom();  // a ring this foreground emptied takes the next byte now
  bool woken = true;
  if (Console.Backend == nullptr) {
    RaiseBreak();  // no terminal to wait on: nothing could ever come
  } else {
    SetForegroundWaiting(true);
    woken = ReadTerminal(timeoutMs);
    SetForegroundWaiting(false);
  }
  if (woken) DrainWake();  // a wake-up written after the wait is seen by the next one
  Console.FreshUs = MonotonicUs();  // output from here on is a new burst: shown whole at the next wait if short
  CheckBreak();
}

// The foreground is producing output: glance at the terminal, keep the picture fresh, never wait.
void BusyGlance() {
  // A fast serial line makes this run once per byte; reading the clock each time costs more than the byte.
  if ((++Console.Glances & GlanceClockMask) != 0) return;
  long long now = MonotonicUs();
  PublishSending();
  if (Console.Backend != nullptr && now - Console.LastGlanceUs >= GlanceIntervalUs) ReadTerminal(0);
  if (now - Console.FreshUs >= RenderIntervalUs) Frame();
}

}  // namespace

// ---- Life -------------------------------------------------------------------

void ResetConsole(DisplayBackend* backend) {
  if (Console.Started) ShutdownConsole();
  std::memset(&Console, 0, sizeof Console);
  Console.Backend = backend;
  WholeScreenWindow();
  Console.Attribute = Console.NormalAttribute = 0x07;
  Console.VideoMode = 3;
  Console.Look = CursorLook::Underline;
  BlankScreen(0x07);
  ResetKeyDecoder(Console.Decoder);
}

void InitConsole() {
  CheckBreak();
  if (Console.Backend == nullptr) return;
  if (!Console.Started) {
    if (!Console.Backend->Start()) StopWithError(1, "korvanel: ce terminal ne peut pas etre utilise");
    Console.Started = true;
  }
  Console.VideoMode = Console.Backend->HasColors() ? 3 : 7;
  Console.NormalAttribute = Console.Backend->StartupAttribute() & 0x7F;
  Console.Attribute = Console.NormalAttribute;
  WholeScreenWindow();
  BlankScreen(Console.NormalAttribute);
  Console.FullFrame = Console.Changed = true;
  Console.FreshUs = MonotonicUs();
}

// The last picture goes out before the terminal is given back: a terminal
// without an alternate screen keeps it (the cleared screen after the end).
void ShutdownConsole() {
  if (Console.Started) {
    FrameIfChanged();
    Console.Backend->Stop();
  }
  Console.Started = false;
}

bool ConsoleStarted() { return Console.Started; }

DisplayBackend& ConsoleBackend() {
  static HeadlessBackend detached;  // outside a run there is no terminal to hand over
  return Console.Backend != nullptr ? *Console.Backend : detached;
}

// ---- Window, cursor, colours ------------------------------------------------

void SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenWidth || y2 > ScreenHeight || x1 > x2 || y1 > y2) return;
  Console.Left = x1;
  Console.Top = y1;
  Console.Right = x2;
  Console.Bottom = y2;
  Console.Column = x1;
  Console.Row = y1;
  Console.Changed = true;
}

void ClearWindow() {
  CheckBreak();
  for (int row = Console.Top; row <= Console.Bottom; ++row) FillCells(Console.Left, row, WindowWidth());
  Console.Column = Console.Left;
  Console.Row = Console.Top;
  NoteOutput();
}

void MoveCursor(int column, int row) {
  if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
  Console.Column = Console.Left + column - 1;
  Console.Row = Console.Top + row - 1;
  Console.Changed = true;
}

int CursorColumn() { return Console.Column - Console.Left + 1; }
int CursorRow() { return Console.Row - Console.Top + 1; }

void SetTextColor(int colour) {
  Console.Attribute = static_cast<uint8_t>((Console.Attribute & 0x70) | (colour & 0x0F));
}

void SetBackColor(int colour) {
  Console.Attribute = static_cast<uint8_t>((Console.Attribute & 0x0F) | (colour & 0x07) << 4);
}

void RestoreNormalAttribute() { Console.Attribute = Console.NormalAttribute; }

// ---- Output -----------------------------------------------------------------

void WriteChar(uint8_t byte) {
  CheckBreak();
  switch (byte) {
    case 7:
      if (Console.Started) Console.Backend->Bell();
      return;
    case 8:
      if (Console.Column > Console.Left) --Console.Column;
      break;
    case 10: LineFeed(); break;
    case 13: Console.Column = Console.Left; break;
    default: PutGlyph(byte); break;
  }
  NoteOutput();
}

void WriteText(TextView text) {
  for (int i = 0; i < text.Length; ++i) WriteChar(text.Chars[i]);
}

void WriteLine() {
  WriteChar(13);
  WriteChar(10);
}

// ---- Keyboard ---------------------------------------------------------------

bool PushKeyCode(uint8_t code) {
  KeyQueue& keys = Console.Keys;
  if (keys.Count == KeyQueueSize) return false;
  keys.Codes[(keys.Head + keys.Count) % KeyQueueSize] = code;
  ++keys.Count;
  return true;
}

bool KeyWaiting() {
  CheckBreak();
  EnsureStarted();
  if (Console.Keys.Count > 0) return true;
  if (Console.Activity != Console.ActivitySeen) {
    Console.ActivitySeen = Console.Activity;
    BusyGlance();
  } else {
    IdleWait(KeyTestWaitMs);
  }
  return Console.Keys.Count > 0;
}

int KeyboardFd() { return Console.Started ? Console.Backend->InputFd() : -1; }

bool TakeTypedInterrupt() {
  if (!Console.Started) return false;
  if (InputRoom() <= 0) {  // a full buffer drops what is typed, as the PC's did; a Ctrl-C still counts
    uint8_t dropped[InputChunk];
    WaitEnd ended;
    int n = Console.Backend->ReadInput(dropped, sizeof dropped, 0, -1, -1, ended);
    return std::memchr(dropped, 3, n > 0 ? n : 0) != nullptr;
  }
  ReadTerminal(0);
  KeyQueue& keys = Console.Keys;
  for (int i = 0; i < keys.Count; ++i) {
    int at = (keys.Head + i) % KeyQueueSize;
    if (keys.Codes[at] == 0) {  // an extended key: its second code is not a character
      ++i;
      continue;
    }
    if (keys.Codes[at] != 3) continue;
    for (int k = i; k + 1 < keys.Count; ++k)
      keys.Codes[(keys.Head + k) % KeyQueueSize] = keys.Codes[(keys.Head + k + 1) % KeyQueueSize];
    --keys.Count;
    return true;
  }
  return false;
}

uint8_t ReadKeyCode() {
  CheckBreak();
  EnsureStarted();
  while (Console.Keys.Count == 0) IdleWait(KeyReadWaitMs);
  KeyQueue& keys = Console.Keys;
  uint8_t code = keys.Codes[keys.Head];
  keys.Head = (keys.Head + 1) % KeyQueueSize;
  --keys.Count;
  Console.ActivitySeen = Console.Activity;
  NoteKeyRead();
  return code;
}

// ---- Speaker and time -------------------------------------------------------

void Tone(int hertz) {
  CheckBreak();
  EnsureStarted();
  if (Console.Started) Console.Backend->ToneOn(hertz);
}

void Silence() {
  if (Console.Started) Console.Backend->ToneOff();
}

void Pause(int milliseconds) {
  CheckBreak();
  EnsureStarted();
  FollowResize();
  FrameIfChanged();
  ReleaseHostLines();  // received bytes go on into the ring meanwhile
  if (Console.Started && milliseconds > 0) Console.Backend->Sleep(milliseconds, WakeFd());
  DrainWake();
  Console.FreshUs = MonotonicUs();
  CheckBreak();
}

// ---- Video memory and BIOS data ---------------------------------------------

uint8_t* ScreenImage() {
  NoteOutput();  // the caller may write the block
  Console.ChangedRows = AllRows;
  return Console.Video;
}

const uint8_t* ConsoleVideo() { return Console.Video; }

bool KeyBytesPending() { return KeyDecoderPending(Console.Decoder); }

void AddTerminalKeySequence(const char* bytes, uint8_t scan) { AddKeySequence(Console.Decoder, bytes, scan); }

int ScreenColumns() { return ScreenWidth; }
int StartupVideoMode() { return Console.VideoMode; }

// Colour cards count 8 scan lines per cell, monochrome ones 14.
void SetHardwareCursorLines(int start, int end) {
  int cellLines = Console.VideoMode == 7 ? 14 : 8;
  CursorLook look;
  if (start >= 0x1F || (start & 0x20) != 0 || start > end)
    look = CursorLook::Hidden;
  else if (start == 0)
    look = CursorLook::Block;
  else if ((end - start + 1) * 3 >= cellLines)
    look = CursorLook::Half;
  else
    look = CursorLook::Underline;
  if (look != Console.Look) Console.Changed = true;
  Console.Look = look;
}

void ShowWhileWaiting() {
  ReleaseHostLines();  // the sender waits here, not in a wait that watches the line
  if (!Console.Started) return;
  FollowResize();
  if (MonotonicUs() - Console.FreshUs >= RenderIntervalUs) Frame();  // a held frame is drawn too
}

void NoteForegroundResumed() { Console.FreshUs = MonotonicUs(); }

void RenderConsole() {
  EnsureStarted();
  FollowResize();
  Frame();
}

void RepaintConsole() {
  EnsureStarted();
  Console.FullFrame = true;
  Frame();
}
