// The terminal backend over ncursesw. ncurses only draws: it writes its update
// straight to the terminal (a descriptor of its own on fd 1's terminal), with
// no pipe or thread between that a large frame could fill; the backend's own
// sequences (cursor style, mode resets) are written right after ncurses'
// update, in order with it. Key bytes are read raw from fd 0 by ReadInput for
// the console's own decoder. Each frame compares the image with
// the one last shown and hands ncurses only the changed cells, so an
// unchanged screen costs nothing; ncurses then sends its own minimal update.
#include "platform/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "platform/clock_internal.h"
#include "platform/console_internal.h"
#include "platform/keys.h"
#include "platform/program.h"
#include "platform/program_internal.h"

namespace {

// PC colour numbers (blue 1, green 2, cyan 3, red 4 ...) in curses' order (red 1, green 2, yellow 3, blue 4 ...).
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

template <size_t N>
termios& Saved(unsigned char (&storage)[N]) {
  static_assert(sizeof(termios) <= N, "the saved mode holds a termios");
  return *reinterpret_cast<termios*>(storage);
}

bool Usable(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// Key sequences the terminal's own description names, for terminals that do not speak xterm.
void TeachTerminfoKeys() {
  static const struct { const char* Name; uint8_t Scan; } Keys[] = {
      {"kf1", 59}, {"kf2", 60},  {"kf3", 61},  {"kf4", 62},   {"kf5", 63},   {"kf6", 64},   {"kf7", 65},
      {"kf8", 66}, {"kf9", 67},  {"kf10", 68}, {"khome", 71}, {"kcuu1", 72}, {"kpp", 73},   {"kcub1", 75},
      {"kcuf1", 77}, {"kend", 79}, {"kcud1", 80}, {"knp", 81}, {"kich1", 82}, {"kdch1", 83}, {"kcbt", 15}};
  for (const auto& key : Keys) {
    const char* bytes = tigetstr(const_cast<char*>(key.Name));
    if (Usable(bytes)) AddTerminalKeySequence(bytes, key.Scan);
  }
}

const char* Capability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  return Usable(value) ? value : nullptr;
}

// Modes that full-screen programs (an editor) commonly switch on and may leave
// on: mouse reports in every encoding, focus reports and bracketed paste. Each
// is a private mode, which a terminal that lacks it ignores.
constexpr char ForeignModesOff[] =
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1004l\x1b[?2004l";

// What a crash handler writes to give the terminal back: the normal screen,
// attributes and cursor, and the modes an editor may have left on. Built at
// Start, read by RestoreTerminalInHaste with async-signal-safe calls only.
struct HasteRecord {
  volatile sig_atomic_t Armed;  // a running backend holds the terminal
  termios Mode;                 // fd 0's mode before Start
  bool ModeValid;               // Mode was read
  char Reset[512];              // the bytes to write
  size_t ResetLength;           // bytes used in Reset
};

HasteRecord Haste;

void AppendTo(char* buffer, size_t capacity, size_t& length, const char* bytes) {
  if (bytes == nullptr) return;
  size_t size = std::strlen(bytes);
  if (length + size >= capacity) return;
  std::memcpy(buffer + length, bytes, size);
  length += size;
}

// A wide UTF-8 locale for the glyphs, whatever the environment chose.
void UseUtf8Locale(char* saved, size_t capacity) {
  const char* current = setlocale(LC_CTYPE, nullptr);
  std::snprintf(saved, capacity, "%s", current != nullptr ? current : "C");
  if (setlocale(LC_CTYPE, "") == nullptr || std::strstr(setlocale(LC_CTYPE, nullptr), "UTF-8") == nullptr)
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) setlocale(LC_CTYPE, "");
}

// A terminal that ncurses does not know, or that cannot place its cursor
// (TERM=dumb), cannot show the picture. Asked of its description alone, before
// any screen exists: a refused newterm would keep memory ncurses never frees.
bool TerminalCanShowPicture() {
  int found = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) return false;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  bool addressable = Usable(cup);
  TERMINAL* probed = set_curterm(previous);
  del_curterm(probed);
  return addressable;
}

// ncurses cannot ask its pipe for the terminal's size and would start from the
// description's (24 lines), setting a scroll region that the end leaves on a
// terminal without an alternate screen. It is told the real size for the
// start only: the programs it runs later must not inherit fixed LINES and COLUMNS.
void* NewScreenOfTerminalSize(FILE* output) {
  winsize size{};
  bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
  char rowText[16], columnText[16];
  std::snprintf(rowText, sizeof rowText, "%d", size.ws_row);
  std::snprintf(columnText, sizeof columnText, "%d", size.ws_col);
  const char* names[2] = {"LINES", "COLUMNS"};
  char saved[2][32] = {};
  bool had[2] = {};
  for (int i = 0; i < 2 && known; ++i) {
    const char* value = std::getenv(names[i]);
    had[i] = value != nullptr;
    if (had[i]) std::snprintf(saved[i], sizeof saved[i], "%s", value);
    setenv(names[i], i == 0 ? rowText : columnText, 1);
  }
  SCREEN* screen = newterm(nullptr, output, stdin);
  for (int i = 0; i < 2 && known; ++i) {
    if (had[i]) setenv(names[i], saved[i], 1);
    else unsetenv(names[i]);
  }
  return screen;
}

}  // namespace

void RestoreTerminalInHaste() {
  if (!Haste.Armed) return;
  Haste.Armed = 0;
  size_t done = 0;
  while (done < Haste.ResetLength) {
    ssize_t n = write(STDOUT_FILENO, Haste.Reset + done, Haste.ResetLength - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (Haste.ModeValid) tcsetattr(STDIN_FILENO, TCSANOW, &Haste.Mode);
}

TerminalBackend::~TerminalBackend() { Stop(); }

bool TerminalBackend::Start() {
  if (Running) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !TerminalCanShowPicture()) return false;
  SavedModeValid = tcgetattr(STDIN_FILENO, &Saved(SavedMode)) == 0;
  if (!OpenOutput()) return false;
  UseUtf8Locale(SavedLocale, sizeof SavedLocale);
  Screen = NewScreenOfTerminalSize(Output);
  if (Screen == nullptr) {
    CloseOutput();
    setlocale(LC_CTYPE, SavedLocale);
    return false;
  }
  set_term(static_cast<SCREEN*>(Screen));
  Running = true;
  ArmHaste();
  TakeTerminal();
  SetUpColors();
  TeachTerminfoKeys();
  Resized();
  // Until it has once been suspended, ncurses flushes at every cursor move, so
  // a frame went out in two writes; one suspension now makes each frame one.
  endwin();
  refresh();
  return true;
}

// ncurses writes to a stream of its own on the terminal, closed at the end
// without touching the program's stdout. Every write of an update goes to the
// terminal itself, which its own reader empties: nothing of ours stands between.
bool TerminalBackend::OpenOutput() {
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  Output = fdopen(fd, "w");
  if (Output != nullptr) return true;
  close(fd);
  return false;
}

void TerminalBackend::CloseOutput() {
  if (Output != nullptr) fclose(Output);
  Output = nullptr;
}

// ncurses has written its update by the time it returns, so ours follow it in order.
void TerminalBackend::Emit(const char* bytes) {
  if (bytes == nullptr || Output == nullptr) return;
  WriteAll(bytes, std::strlen(bytes));
}

// Terminals that describe a cursor style (DECSCUSR: 2 block, 4 underline) show the
// shape asked for; others keep their one visible cursor.
void TerminalBackend::SetCursorStyle(int style) {
  if (const char* set = Capability("Ss")) Emit(tiparm(set, style));
}

// Gives the terminal its own cursor style back.
void TerminalBackend::ResetCursorStyle() { Emit(Capability("Se")); }

// After a child program and at the end: the modes it may have left on go off,
// line wrap comes back where the terminal knows the switch, and the keypad and
// cursor keys send their normal codes again.
void TerminalBackend::ResetForeignModes() {
  Emit(ForeignModesOff);
  Emit(Capability("smam"));
  Emit(Capability("rmkx"));
}

void TerminalBackend::ArmHaste() {
  Haste.Armed = 0;
  Haste.Mode = Saved(SavedMode);
  Haste.ModeValid = SavedModeValid;
  Haste.ResetLength = 0;
  for (const char* part : {Capability("rmcup"), Capability("sgr0"), Capability("cnorm"), ForeignModesOff,
                           Capability("smam"), Capability("rmkx"), Capability("Se"), "\r\n"})
    AppendTo(Haste.Reset, sizeof Haste.Reset, Haste.ResetLength, part);
  Haste.Armed = 1;
}

void TerminalBackend::WriteAll(const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(STDOUT_FILENO, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: what is left cannot be shown anyway
    done += static_cast<size_t>(n);
  }
}

// Raw keys for the decoder: no line editing, no signals from keys (Ctrl-C is
// code 3 for the board), no CR/LF translation either way, no flow control
// keys, all eight bits. ncurses is told this is its program mode, so that the
// mode it puts back after an endwin is ours, never the shell's cooked one.
void TerminalBackend::TakeTerminal() {
  if (SavedModeValid) {
    termios mode = Saved(SavedMode);
    mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    mode.c_oflag &= ~ONLCR;
    mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag = (mode.c_cflag & ~(CSIZE | PARENB)) | CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &mode);
  }
  nonl();
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  set_escdelay(20);
  typeahead(-1);  // keys are ours to read: no look at the keyboard in every update
  def_prog_mode();
  ShownLook = -1;
  Repaint = true;
}

void TerminalBackend::SetUpColors() {
  Colors = has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64;
  if (!Colors) return;
  BrightByBold = COLORS < 16 || COLOR_PAIRS < 129;
  int foregrounds = BrightByBold ? 8 : 16;
  for (int fore = 0; fore < foregrounds; ++fore)
    for (int back = 0; back < 8; ++back) {
      short pair = static_cast<short>(PairOf(fore, back));
      short curses = static_cast<short>(fore < 8 ? CursesColour[fore] : CursesColour[fore - 8] + 8);
      if (pair == 0) assume_default_colors(curses, CursesColour[back]);
      else init_pair(pair, curses, CursesColour[back]);
    }
}

// Pair 0 is the colours ncurses comes back to after every update: white on
// blue, the terminal's and the main screen's, so that text typed or received
// there goes out as bare characters, with no colour changes around each one.
// With 8 colours the 64 pairs are fore * 8 + back, white on blue taking pair
// 0's place; with 16 they are 1 + fore * 8 + back.
int TerminalBackend::PairOf(int fore, int back) const {
  constexpr int Blue = 1, White = 7, BrightWhite = 15;
  int index = fore * 8 + back;
  if (!BrightByBold) return index == BrightWhite * 8 + Blue ? 0 : 1 + index;
  constexpr int WhiteOnBlue = White * 8 + Blue;
  return index == WhiteOnBlue ? 0 : index == 0 ? WhiteOnBlue : index;
}

// The last picture is drawn first: a terminal without an alternate screen keeps it.
void TerminalBackend::Stop() {
  if (!Running) return;
  DrawHeldFrame();
  Running = false;
  FrameHeld = false;
  Haste.Armed = 0;
  if (HandedOver == 0) {
    curs_set(1);
    endwin();
    ResetForeignModes();
    ResetCursorStyle();
  }
  HandedOver = 0;
  delscreen(static_cast<SCREEN*>(Screen));
  Screen = nullptr;
  CloseOutput();
  if (SavedModeValid) tcsetattr(STDIN_FILENO, TCSADRAIN, &Saved(SavedMode));
  setlocale(LC_CTYPE, SavedLocale);
}

// Handovers nest (a stop from job control while a child holds the terminal):
// only the outermost one gives the terminal away and takes it back.
void TerminalBackend::Suspend() {
  if (!Running || HandedOver++ > 0) return;
  FrameHeld = false;  // the resumed terminal is sent whole anyway
  curs_set(1);
  endwin();
  ResetCursorStyle();
  ShownLook = -1;
  Haste.Armed = 0;
  if (SavedModeValid) tcsetattr(STDIN_FILENO, TCSADRAIN, &Saved(SavedMode));
}

void TerminalBackend::Resume() {
  if (!Running || HandedOver == 0 || --HandedOver > 0) return;
  ResetForeignModes();
  reset_prog_mode();
  TakeTerminal();
  Haste.Armed = 1;
  Resized();
  clearok(curscr, TRUE);  // the child left anything on the terminal: the next frame sends it all
}

void TerminalBackend::Retake() {
  if (!Running || HandedOver > 0) return;
  TakeTerminal();
  Resized();
  clearok(curscr, TRUE);
}

bool TerminalBackend::FitsScreen() const { return Rows >= ScreenHeight && Columns >= ScreenWidth; }

void TerminalBackend::Resized() {
  if (!Running) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  Rows = LINES;
  Columns = COLS;
  Repaint = true;
}

void TerminalBackend::DrawCell(int column, int row, uint8_t character, uint8_t attribute) {
  int fore = attribute & 0x0F, back = attribute >> 4 & 0x07;
  attr_t look = A_NORMAL;
  short pair = 0;
  if (Colors) {
    if (BrightByBold && fore >= 8) look |= A_BOLD;
    pair = static_cast<short>(PairOf(BrightByBold ? fore & 7 : fore, back));
  } else {
    constexpr uint8_t LightBackgrounds = 1 << 2 | 1 << 3 | 1 << 6 | 1 << 7;  // green, cyan, brown, grey
    if (fore >= 8) look |= A_BOLD;
    if (LightBackgrounds >> back & 1) look |= A_REVERSE;
  }
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(character)), L'\0'};
  cchar_t cell;
  setcchar(&cell, glyph, look, pair, nullptr);
  mvadd_wch(row, column, &cell);
}

void TerminalBackend::DrawAll(const uint8_t* image) {
  for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) DrawCell(i % ScreenWidth, i / ScreenWidth, image[2 * i], image[2 * i + 1]);
  std::memcpy(Shown, image, sizeof Shown);
}

void TerminalBackend::ShowTooSmall() {
  if (TooSmall) return;
  TooSmall = true;
  char notice[96];
  std::snprintf(notice, sizeof notice, "Agrandissez la fenetre a 80 x 25 (actuellement %d x %d)", Columns, Rows);
  erase();
  mvaddnstr(0, 0, notice, Columns);
  curs_set(0);
  ShownLook = static_cast<int>(CursorLook::Hidden);
  refresh();
}

// The visibility goes with ncurses' update; the style follows it (ShowCursorStyle) once the frame is out.
void TerminalBackend::PlaceCursor(int cursorColumn, int cursorRow, CursorLook look) {
  int wanted = static_cast<int>(look);
  if (wanted != ShownLook) {
    curs_set(look == CursorLook::Hidden ? 0 : look == CursorLook::Underline ? 1 : 2);
    StyleDue = look != CursorLook::Hidden;
    ShownLook = wanted;
  }
  move(cursorRow - 1, cursorColumn - 1);
}

void TerminalBackend::ShowCursorStyle() {
  if (!StyleDue) return;
  StyleDue = false;
  SetCursorStyle(ShownLook == static_cast<int>(CursorLook::Underline) ? 4 : 2);
}

// During continuous output (a fast serial line) the console asks for a frame
// at every pause of a few microseconds; drawing each would cost more than the
// output itself, so a frame sooner than this after the last one is held.
namespace {

constexpr long long MinFrameGapUs = 15000;
constexpr int OutputPauseMs = 2;  // longer than the gaps between bytes of a 9600 bit/s line

}  // namespace

// While a child (or the shell, after a stop) holds the terminal nothing is drawn; Resume repaints all.
void TerminalBackend::Present(const uint8_t* image, uint32_t rows, int cursorColumn, int cursorRow, CursorLook look,
                              bool full) {
  ChangedRows |= rows;
  if (!Running || HandedOver > 0) return;
  if (!full && !Repaint && !TooSmall && FitsScreen() && MonotonicUs() - LastFrameUs < MinFrameGapUs) {
    FrameHeld = true;
    HeldImage = image;
    HeldColumn = cursorColumn;
    HeldRow = cursorRow;
    HeldLook = look;
    return;
  }
  DrawFrame(image, cursorColumn, cursorRow, look, full);
}

void TerminalBackend::DrawHeldFrame() {
  if (FrameHeld && Running) DrawFrame(HeldImage, HeldColumn, HeldRow, HeldLook, false);
}

void TerminalBackend::DrawFrame(const uint8_t* image, int cursorColumn, int cursorRow, CursorLook look, bool full) {
  FrameHeld = false;
  LastFrameUs = MonotonicUs();
  if (!FitsScreen()) {
    ShowTooSmall();
    return;
  }
  if (full || Repaint || TooSmall) {
    if (full || TooSmall) clearok(curscr, TRUE);  // the terminal itself may hold anything: send it all
    DrawAll(image);
    Repaint = TooSmall = false;
  } else {
    constexpr int RowBytes = 2 * ScreenWidth;
    for (int row = 0; row < ScreenHeight; ++row) {
      if ((ChangedRows >> row & 1) == 0) continue;  // untouched rows stay out of the cache
      const uint8_t* cells = image + row * RowBytes;
      uint8_t* shown = Shown + row * RowBytes;
      if (std::memcmp(cells, shown, RowBytes) == 0) continue;  // most rows of a frame are as they were
      for (int column = 0; column < ScreenWidth; ++column)
        if (cells[2 * column] != shown[2 * column] || cells[2 * column + 1] != shown[2 * column + 1]) {
          DrawCell(column, row, cells[2 * column], cells[2 * column + 1]);
          shown[2 * column] = cells[2 * column];
          shown[2 * column + 1] = cells[2 * column + 1];
        }
    }
  }
  ChangedRows = 0;
  PlaceCursor(cursorColumn, cursorRow, look);
  refresh();
  ShowCursorStyle();
}

int TerminalBackend::InputFd() { return STDIN_FILENO; }

int TerminalBackend::ReadInput(uint8_t* buffer, int capacity, int timeoutMs, int wakeFd, int lineFd, WaitEnd& ended) {
  pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd, POLLIN, 0}, {lineFd, POLLIN, 0}};
  int ready = 0;
  if (FrameHeld && timeoutMs != 0) {
    // Wait only until the held frame is due, or until the output has paused long
    // enough to have stopped; when nothing came by then, draw it and wait on.
    long long dueUs = LastFrameUs + MinFrameGapUs - MonotonicUs();
    int dueMs = dueUs > 0 ? static_cast<int>((dueUs + 999) / 1000) : 0;
    if (dueMs > OutputPauseMs) dueMs = OutputPauseMs;
    if (timeoutMs > 0 && dueMs > timeoutMs) dueMs = timeoutMs;
    ready = poll(watched, 3, dueMs);
    if (ready == 0) {
      DrawHeldFrame();
      if (timeoutMs > 0) timeoutMs -= dueMs;
    }
  }
  if (ready == 0) ready = poll(watched, 3, timeoutMs);
  if (ready > 0) {
    ended.Woken = watched[1].revents != 0;
    ended.Line = watched[2].revents != 0;
  }
  if (ready <= 0 || (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return 0;
  ssize_t count = read(STDIN_FILENO, buffer, capacity);
  if (count > 0) return static_cast<int>(count);
  if (count == 0 || (errno != EINTR && errno != EAGAIN)) RaiseBreak();  // the terminal went away
  return 0;
}

void TerminalBackend::Bell() {
  if (!Running || HandedOver > 0) return;
  beep();
}

// A PC speaker tone has no terminal counterpart but the bell.
void TerminalBackend::ToneOn(int) { Bell(); }

// Waits the whole time unless a break comes; other wake-ups are taken and the wait goes on.
void TerminalBackend::Sleep(int milliseconds, int wakeFd) {
  DrawHeldFrame();
  long long deadlineUs = MonotonicUs() + milliseconds * 1000LL;
  for (;;) {
    long left = static_cast<long>((deadlineUs - MonotonicUs()) / 1000);
    if (left <= 0 || BreakPending()) return;
    pollfd watched{wakeFd, POLLIN, 0};
    if (poll(&watched, wakeFd >= 0 ? 1 : 0, static_cast<int>(left)) > 0) DrainWake();
  }
}
