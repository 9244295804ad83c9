// The figures, measured from outside on pseudo-terminals as a user's terminal
// and a board would see them. Every program gets a fresh scratch workspace and
// a fresh board line; what "shown" means is decided by a terminal emulator fed
// with the program's output, never by the program's own account.
#include "bench/figures.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/burst_lines.h"
#include "bench/pty_session.h"

namespace {

constexpr const char* MainPrompt = "Votre choix:";
constexpr int StartTimeoutMs = 5000;

// ---- Workspaces ---------------------------------------------------------------

// CONFIG.CFG: editor, assembler, COM1 at 9600 8N1, no echo, the Epson code.
void WriteConfig(const ScratchDir& dir, const std::string& editor, const std::string& assembler) {
  std::string lines[] = {editor, assembler, "1", "9600", "N", "8", "1", "N", "HP"};
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  WriteWholeFile(dir.File("CONFIG.CFG"), file);
}

Environment KorvanelEnvironment(const ScratchDir& dir, const BoardLine& board) {
  return {{"KORVANEL_COM1", board.SlavePath}, {"KORVANEL_LPT1", dir.File("printer.out")}};
}

// Launches program in dir and waits for the main screen.
PtyChild StartAtMainMenu(const std::string& program, const ScratchDir& dir, const BoardLine& board,
                         ScreenModel& screen, Environment extra = {}) {
  Environment env = KorvanelEnvironment(dir, board);
  env.insert(env.end(), extra.begin(), extra.end());
  PtyChild child = SpawnOnPty({program}, env, dir.Path());
  if (!WaitForText(child, screen, MainPrompt, StartTimeoutMs)) {
    EndChild(child, SIGKILL);
    throw std::runtime_error(program + ": no main screen");
  }
  WaitQuiet(child, screen, 200, 2000);
  return child;
}

// "3" at the main menu, then waits until the port is open and the screen settled.
void EnterTerminal(PtyChild& child, ScreenModel& screen, const BoardLine& board) {
  SendKeys(child, "3");
  if (!WaitHoldsOpen(child.Pid, board.SlavePath, StartTimeoutMs)) throw std::runtime_error("the port never opened");
  WaitQuiet(child, screen, 300, 3000);
}

// A peer terminal program on the board line, once it holds the device.
PtyChild StartPeer(BurstViewer viewer, const ScratchDir& dir, const BoardLine& board, ScreenModel& screen) {
  std::vector<std::string> argv = viewer == BurstViewer::Picocom
                                      ? std::vector<std::string>{"picocom", "-q", "-b", "9600", board.SlavePath}
                                      : std::vector<std::string>{"tio", "-b", "9600", board.SlavePath};
  PtyChild child = SpawnOnPty(argv, {}, dir.Path());
  if (!WaitHoldsOpen(child.Pid, board.SlavePath, StartTimeoutMs)) {
    EndChild(child, SIGKILL);
    throw std::runtime_error(argv[0] + ": never opened the line");
  }
  WaitQuiet(child, screen, 300, 3000);
  return child;
}

std::map<std::string, std::string> ReadReport(const std::string& path) {
  std::map<std::string, std::string> values;
  std::string text = ReadWholeFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return values;
}

// ---- Terminal burst -------------------------------------------------------------

// The last numbered lines on the screen are whole, in order, and end with the last line sent.
bool BurstScreenIntact(const ScreenModel& screen, long lines) {
  long previous = -1, shown = 0;
  char expected[BurstLineChars + 1];
  for (int row = 0; row < 25; ++row) {
    std::string text = screen.Row(row);
    size_t at = text.find_first_of("0123456789");
    if (at == std::string::npos || text.size() - at < BurstLineChars) continue;
    long number = std::atol(text.c_str() + at);
    FillBurstLine(number, expected);
    if (text.compare(at, BurstLineChars, expected, BurstLineChars) != 0) return false;
    if (previous >= 0 && number != previous + 1) return false;
    previous = number;
    ++shown;
  }
  return shown >= 20 && previous == lines - 1 && screen.Contains(BurstMarker);
}

// Writes data at the board end as fast as the line takes it while reading the
// viewer's screen; returns when the marker is shown (or after timeoutMs).
double PushBurst(PtyChild& child, ScreenModel& screen, const BoardLine& board, const std::string& data,
                 int timeoutMs) {
  double start = NowSeconds(), deadline = start + timeoutMs / 1000.0;
  size_t written = 0;
  while (NowSeconds() < deadline) {
    pollfd watched[2] = {{child.Master, POLLIN, 0}, {board.Master, POLLOUT, 0}};
    poll(watched, written < data.size() ? 2 : 1, 20);
    if (written < data.size() && (watched[1].revents & POLLOUT)) {
      ssize_t n = write(board.Master, data.data() + written, data.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
    }
    if ((watched[0].revents & POLLIN) && Pump(child, screen, 0) > 0 && written == data.size() &&
        screen.Contains(BurstMarker))
      return NowSeconds() - start;
  }
  return -1;
}

}  // namespace

// ---- Idle CPU -------------------------------------------------------------------

double IdleCpuPercent(const BenchPrograms& programs, IdleWhere where, double seconds) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "AS11");
  ScreenModel screen;
  PtyChild child = where == IdleWhere::Picocom ? StartPeer(BurstViewer::Picocom, dir, board, screen)
                                               : StartAtMainMenu(programs.Korvanel, dir, board, screen);
  if (where == IdleWhere::Terminal) EnterTerminal(child, screen, board);
  long before = CpuTicks(child.Pid);
  double start = NowSeconds();
  while (NowSeconds() - start < seconds) Pump(child, screen, 100);
  long after = CpuTicks(child.Pid);
  double elapsed = NowSeconds() - start;
  EndChild(child, SIGTERM);
  CloseBoardLine(board);
  return 100.0 * static_cast<double>(after - before) / ClockTicksPerSecond() / elapsed;
}

// ---- Terminal burst ---------------------------------------------------------------

BurstResult TerminalBurst(const BenchPrograms& programs, BurstViewer viewer, long bytes) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "AS11");
  ScreenModel screen;
  bool probe = viewer == BurstViewer::Probe;
  PtyChild child;
  if (viewer == BurstViewer::Korvanel || probe) {
    Environment extra;
    if (probe) extra.push_back({"KORVANEL_PROBE_OUT", dir.File("probe.out")});
    child = StartAtMainMenu(probe ? programs.Probe : programs.Korvanel, dir, board, screen, extra);
    EnterTerminal(child, screen, board);
  } else {
    child = StartPeer(viewer, dir, board, screen);
  }
  long lines = 0;
  std::string data = MakeBurst(bytes, lines);
  BurstResult result;
  result.Bytes = static_cast<long>(data.size());
  result.Seconds = PushBurst(child, screen, board, data, 60000);
  WaitQuiet(child, screen, 100, 2000);
  result.ScreenIntact = result.Seconds > 0 && BurstScreenIntact(screen, lines);
  EndChild(child, SIGTERM);
  if (probe) {
    auto report = ReadReport(dir.File("probe.out"));
    if (report.count("intact_bytes")) result.LostBytes = result.Bytes - std::atol(report["intact_bytes"].c_str());
    if (result.LostBytes != 0)
      std::fprintf(stderr, "    probe: %ld lines sent; intact %s, bad %s, marker %s\n", lines,
                   report["intact_lines"].c_str(), report["bad_lines"].c_str(), report["marker"].c_str());
  }
  CloseBoardLine(board);
  return result;
}

// ---- Latency ----------------------------------------------------------------------

namespace {

constexpr int LatencyMissMs = 1000;   // a byte not seen by then counts as this
constexpr int LettersPerLine = 40;    // board bytes on one screen line, after its number

// Keeps the viewer's screen up to date for ms milliseconds.
void PumpFor(PtyChild& child, ScreenModel& screen, double ms) {
  double until = NowSeconds() + ms / 1000.0;
  for (double left = ms; left > 0; left = (until - NowSeconds()) * 1000.0)
    Pump(child, screen, static_cast<int>(left) + 1);
}

// Pauses between samples, varied so that no sample keeps step with a timer of the viewer.
double PauseMs(unsigned& seed, double shortest, double spread) {
  seed = seed * 1103515245u + 12345u;
  return shortest + spread * ((seed >> 16) % 1000) / 1000.0;
}

// One viewer's session in a round: its own work directory, board line and screen.
struct LatencyViewer {
  const char* Name;
  LatencySamples* Into;
  ScratchDir Dir;
  BoardLine Board;
  ScreenModel Screen;
  PtyChild Child;
  std::string Shown;       // the board's line so far, as it must stand on the screen
  unsigned ScreenSeed = 7, KeySeed = 11;
};

// Board byte to screen: each byte is the next letter of a numbered line; the
// sample ends when the line so far is on the screen. The pauses outlast the
// console's frame interval, so every byte finds a viewer at rest.
void ScreenSample(LatencyViewer& v, int i) {
  if (i % LettersPerLine == 0) {
    char header[16];
    std::snprintf(header, sizeof header, "\r\nL%04d:", i / LettersPerLine);
    if (write(v.Board.Master, header, std::strlen(header)) < 0) throw std::runtime_error("board write failed");
    v.Shown = header + 2;
    if (!WaitForText(v.Child, v.Screen, v.Shown, 5000))
      throw std::runtime_error(std::string("a latency line never showed on ") + v.Name + " (sample " +
                               std::to_string(i) + ")");
    PumpFor(v.Child, v.Screen, 30);
  }
  char letter = static_cast<char>('a' + (i * 7) % 26);
  v.Shown += letter;
  double start = NowSeconds(), deadline = start + LatencyMissMs / 1000.0, seen = -1;
  if (write(v.Board.Master, &letter, 1) != 1) throw std::runtime_error("board write failed");
  // The time is taken once the bytes are in the screen model, before it is
  // searched: a search costs more the lower the line stands on the screen.
  while (seen < 0 && NowSeconds() < deadline) {
    bool fed = Pump(v.Child, v.Screen, 50) > 0;
    double now = NowSeconds();
    if (fed && v.Screen.Contains(v.Shown)) seen = now;
  }
  v.Into->ScreenMs.push_back(seen < 0 ? LatencyMissMs : (seen - start) * 1000.0);
  PumpFor(v.Child, v.Screen, PauseMs(v.ScreenSeed, 20, 15));
}

// Key to board: one letter typed, read back at the board end.
void KeySample(LatencyViewer& v, int i) {
  char sink[256];
  while (read(v.Board.Master, sink, sizeof sink) > 0) {
  }
  char letter = static_cast<char>('a' + (i * 5) % 26);
  double start = NowSeconds(), deadline = start + LatencyMissMs / 1000.0, seen = -1;
  SendKeys(v.Child, std::string_view(&letter, 1));
  while (seen < 0 && NowSeconds() < deadline) {
    pollfd watched{v.Board.Master, POLLIN, 0};
    if (poll(&watched, 1, 50) <= 0) continue;
    ssize_t n = read(v.Board.Master, sink, sizeof sink);
    if (n > 0 && std::memchr(sink, letter, static_cast<size_t>(n)) != nullptr) seen = NowSeconds();
  }
  v.Into->BoardMs.push_back(seen < 0 ? LatencyMissMs : (seen - start) * 1000.0);
  PumpFor(v.Child, v.Screen, PauseMs(v.KeySeed, 5, 10));
}

}  // namespace

void LatencyRound(const BenchPrograms& programs, int samples, LatencySamples& korvanel, LatencySamples& picocom,
                  LatencySamples& tio) {
  LatencyViewer viewers[3] = {{"Korvanel", &korvanel}, {"picocom", &picocom}, {"tio", &tio}};
  const BurstViewer kinds[3] = {BurstViewer::Korvanel, BurstViewer::Picocom, BurstViewer::Tio};
  for (int k = 0; k < 3; ++k) {
    LatencyViewer& v = viewers[k];
    v.Board = OpenBoardLine();
    WriteConfig(v.Dir, "/bin/true", "AS11");
    if (kinds[k] == BurstViewer::Korvanel) {
      v.Child = StartAtMainMenu(programs.Korvanel, v.Dir, v.Board, v.Screen);
      EnterTerminal(v.Child, v.Screen, v.Board);
    } else {
      v.Child = StartPeer(kinds[k], v.Dir, v.Board, v.Screen);
    }
    fcntl(v.Board.Master, F_SETFL, fcntl(v.Board.Master, F_GETFL) | O_NONBLOCK);
  }
  // Each sample in turn on each viewer, the order turning with the sample.
  for (int i = 0; i < samples; ++i)
    for (int k = 0; k < 3; ++k) ScreenSample(viewers[(i + k) % 3], i);
  for (int i = 0; i < samples; ++i)
    for (int k = 0; k < 3; ++k) KeySample(viewers[(i + k) % 3], i);
  for (LatencyViewer& v : viewers) {
    EndChild(v.Child, SIGTERM);
    CloseBoardLine(v.Board);
  }
}

// ---- Upload ---------------------------------------------------------------------

namespace {

// S1 records of 16 data bytes from address 0, then an S9 record: about 64 KiB.
std::string MakeS19(std::string& sent) {
  std::string file;
  char record[64];
  for (int n = 0; n < 1490; ++n) {
    int address = (n * 16) & 0xFFFF;
    int sum = 0x13 + (address >> 8) + (address & 0xFF);
    std::snprintf(record, sizeof record, "S113%04X", address);
    std::string line = record;
    for (int i = 0; i < 16; ++i) {
      int byte = (n * 31 + i * 7) & 0xFF;
      sum += byte;
      std::snprintf(record, sizeof record, "%02X", byte);
      line += record;
    }
    std::snprintf(record, sizeof record, "%02X", ~sum & 0xFF);
    line += record;
    file += line + "\r\n";
    sent += line;
  }
  file += "S9030000FC\r\n";
  sent += "S9030000FC";
  return file;
}

// Reads the board end until expected bytes came (or timeoutMs); returns them.
std::string ReadBoard(const BoardLine& board, size_t expected, int timeoutMs, double& lastByteAt) {
  std::string got;
  double deadline = NowSeconds() + timeoutMs / 1000.0;
  char chunk[65536];
  while (got.size() < expected && NowSeconds() < deadline) {
    pollfd watched{board.Master, POLLIN, 0};
    if (poll(&watched, 1, 20) <= 0) continue;
    ssize_t n = read(board.Master, chunk, sizeof chunk);
    if (n > 0) {
      got.append(chunk, static_cast<size_t>(n));
      lastByteAt = NowSeconds();
    }
  }
  return got;
}

}  // namespace

UploadResult UploadThroughMenu(const BenchPrograms& programs) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "AS11");
  std::string sent;
  WriteWholeFile(dir.File("PROG.S19"), MakeS19(sent));
  ScreenModel screen;
  PtyChild child = StartAtMainMenu(programs.Korvanel, dir, board, screen);
  SendKeys(child, "4");
  WaitForText(child, screen, "Quelle est le nom", StartTimeoutMs);
  SendKeys(child, "PROG\r");
  WaitQuiet(child, screen, 200, 2000);
  EnterTerminal(child, screen, board);
  SendKeys(child, "\x1b");
  if (!WaitForText(child, screen, "Menu de communication", StartTimeoutMs)) throw std::runtime_error("no menu");
  double start = NowSeconds(), last = start;
  SendKeys(child, "1");
  std::string got = ReadBoard(board, sent.size(), 30000, last);
  UploadResult result{last - start, static_cast<long>(got.size()), got == sent};
  EndChild(child, SIGTERM);
  CloseBoardLine(board);
  return result;
}

UploadResult UploadWithCat() {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  std::string sent;
  std::string file = MakeS19(sent);
  WriteWholeFile(dir.File("PROG.S19"), file);
  std::string path = dir.File("PROG.S19");
  double start = NowSeconds(), last = start;
  pid_t pid = fork();
  if (pid == 0) {  // cat file > slave
    int out = open(board.SlavePath.c_str(), O_WRONLY | O_NOCTTY);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string got = ReadBoard(board, file.size(), 30000, last);
  waitpid(pid, nullptr, 0);
  CloseBoardLine(board);
  return UploadResult{last - start, static_cast<long>(got.size()), got == file};
}

// ---- Capture ----------------------------------------------------------------------

namespace {

constexpr long FloodBytes = 10L * 1024 * 1024;
constexpr long FloodLines = FloodBytes / 80;

void WriteFloodScript(const ScratchDir& dir, const BenchPrograms& programs) {
  WriteWholeFile(dir.File("flood"), "#!/bin/sh\nexec '" + programs.Flood + "'\n", true);
}

}  // namespace

CaptureResult CaptureRun(const BenchPrograms& programs) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "flood");
  WriteFloodScript(dir, programs);
  ScreenModel screen;
  PtyChild child = StartAtMainMenu(programs.Korvanel, dir, board, screen);
  double start = NowSeconds();
  SendKeys(child, "2");
  bool shown = WaitForText(child, screen, "Appuie sur une touche", 120000);
  CaptureResult result{NowSeconds() - start, false};
  result.Complete = shown && FileSize(dir.File("ERROR.LST")) == FloodBytes + FloodLines;
  EndChild(child, SIGTERM);
  CloseBoardLine(board);
  if (!shown) result.Seconds = -1;
  return result;
}

double RedirectRun(const BenchPrograms& programs) {
  ScratchDir dir;
  WriteFloodScript(dir, programs);
  std::string script = dir.File("flood"), output = dir.File("redirect.out");
  double start = NowSeconds();
  pid_t pid = fork();
  if (pid == 0) {  // flood PROG.ASM > redirect.out
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(dir.Path().c_str()) != 0) _exit(126);
    execl(script.c_str(), "flood", ".ASM", static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  double seconds = NowSeconds() - start;
  return FileSize(output) == FloodBytes ? seconds : -1;
}

double BarePtyCopyRun(const BenchPrograms& programs) {
  ScratchDir dir;
  WriteFloodScript(dir, programs);
  std::string script = dir.File("flood"), output = dir.File("copy.out");
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  termios mode{};
  tcgetattr(slave, &mode);
  mode.c_oflag &= ~(OPOST | ONLCR);  // bytes as written, as the capture's own terminal has them
  mode.c_lflag &= ~(ECHO | ECHONL);
  tcsetattr(slave, TCSANOW, &mode);
  int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  double start = NowSeconds();
  pid_t pid = fork();
  if (pid == 0) {  // flood .ASM with the pty as its output
    setsid();
    if (dup2(slave, STDOUT_FILENO) < 0 || dup2(slave, STDERR_FILENO) < 0 || chdir(dir.Path().c_str()) != 0) _exit(126);
    execl(script.c_str(), "flood", ".ASM", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  static char chunk[65536];
  for (;;) {
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n > 0 && write(out, chunk, static_cast<size_t>(n)) == n) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the program and everything it started are gone
  }
  waitpid(pid, nullptr, 0);
  double seconds = NowSeconds() - start;
  close(out);
  close(master);
  return FileSize(output) == FloodBytes ? seconds : -1;
}

// ---- Start and redraw -------------------------------------------------------------

double StartMs(const BenchPrograms& programs) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "AS11");
  ScreenModel screen;
  double start = NowSeconds();
  PtyChild child = SpawnOnPty({programs.Korvanel}, KorvanelEnvironment(dir, board), dir.Path());
  bool shown = WaitForText(child, screen, MainPrompt, StartTimeoutMs);
  double ms = (NowSeconds() - start) * 1000.0;
  SendKeys(child, "7");
  EndChild(child, 0);
  CloseBoardLine(board);
  return shown ? ms : -1;
}

double RedrawBytes(const BenchPrograms& programs) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "AS11");
  ScreenModel screen;
  PtyChild child = StartAtMainMenu(programs.Korvanel, dir, board, screen);
  WaitQuiet(child, screen, 300, 3000);
  uint64_t before = screen.BytesSeen;
  SendKeys(child, "x");
  WaitQuiet(child, screen, 300, 3000);
  double bytes = static_cast<double>(screen.BytesSeen - before);
  bool stillMain = screen.Contains(MainPrompt);
  SendKeys(child, "7");
  EndChild(child, 0);
  CloseBoardLine(board);
  return stillMain ? bytes : -1;
}

// A full work-file field (8 characters), then 1000 characters pasted and Enter:
// the key "Enter" ends the dialog only once every pasted key has been refused.
double PasteIntoFullFieldMs(const BenchPrograms& programs) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "AS11");
  ScreenModel screen;
  PtyChild child = StartAtMainMenu(programs.Korvanel, dir, board, screen);
  SendKeys(child, "4");
  bool dialog = WaitForText(child, screen, "Quelle", StartTimeoutMs);
  SendKeys(child, "ABCDEFGH");
  bool full = WaitForText(child, screen, "ABCDEFGH", StartTimeoutMs);
  WaitQuiet(child, screen, 300, 3000);  // the tone of nothing: the field is just full
  double start = NowSeconds();
  SendKeys(child, std::string(1000, 'x') + "\r");
  bool closed = false;
  for (double end = start + 30; !closed && NowSeconds() < end;) {
    Pump(child, screen, 20);
    closed = !screen.Contains("Quelle");
  }
  double ms = (NowSeconds() - start) * 1000.0;
  SendKeys(child, "7");
  EndChild(child, 0);
  CloseBoardLine(board);
  return dialog && full && closed ? ms : -1;
}

// ---- Memory -------------------------------------------------------------------------

namespace {

// Reads and drops what reaches the board end for as long as it lives, as a board would.
class BoardDrain {
 public:
  explicit BoardDrain(const BoardLine& board) : Reader([this, fd = board.Master] { Run(fd); }) {}
  ~BoardDrain() {
    Stopping = true;
    Reader.join();
  }

 private:
  void Run(int fd) {
    char sink[65536];
    while (!Stopping) {
      pollfd watched{fd, POLLIN, 0};
      if (poll(&watched, 1, 20) > 0 && read(fd, sink, sizeof sink) < 0 && errno != EAGAIN) SleepMs(20);
    }
  }
  std::atomic<bool> Stopping{false};
  std::thread Reader;
};

// Every menu once: edit, assemble (one page of messages), terminal with an
// upload, work file name, print, configuration.
void VisitEveryMenu(PtyChild& child, ScreenModel& screen, const BoardLine& board) {
  auto settle = [&] { WaitQuiet(child, screen, 300, 5000); };
  SendKeys(child, "1");
  settle();
  SendKeys(child, "2");
  if (!WaitForText(child, screen, "Liste des erreurs", StartTimeoutMs)) throw std::runtime_error("no messages");
  SendKeys(child, "x");
  settle();
  SendKeys(child, "4");
  WaitForText(child, screen, "Quelle est le nom", StartTimeoutMs);
  SendKeys(child, "PROG\r");
  settle();
  EnterTerminal(child, screen, board);
  SendKeys(child, "\x1b");
  WaitForText(child, screen, "Menu de communication", StartTimeoutMs);
  SendKeys(child, "1");
  settle();
  SendKeys(child, "\x1b");
  WaitForText(child, screen, "Menu de communication", StartTimeoutMs);
  SendKeys(child, "3");
  settle();
  SendKeys(child, "5");
  settle();
  SendKeys(child, "6");
  settle();
  SendKeys(child, "\x1b");
  settle();
}

// count passes: a key that selects nothing, then the work file dialog opened and closed.
void Passes(PtyChild& child, ScreenModel& screen, int count) {
  for (int i = 0; i < count; ++i) {
    SendKeys(child, "x4A\r");
    Pump(child, screen, 0);
  }
  WaitQuiet(child, screen, 300, 20000);
}

}  // namespace

MemoryResult MemorySession(const BenchPrograms& programs) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "memas");
  WriteWholeFile(dir.File("memas"), "#!/bin/sh\nfor i in 1 2 3 4 5; do echo \"message $i\"; done\n", true);
  std::string sent;
  WriteWholeFile(dir.File("PROG.S19"), MakeS19(sent));
  ScreenModel screen;
  PtyChild child = StartAtMainMenu(programs.Korvanel, dir, board, screen);
  BoardDrain drain(board);
  VisitEveryMenu(child, screen, board);
  MemoryResult result;
  Passes(child, screen, 10);
  result.AfterTenKb = StatusKb(child.Pid, "VmRSS:");
  Passes(child, screen, 990);
  result.AfterThousandKb = StatusKb(child.Pid, "VmRSS:");
  result.PeakKb = StatusKb(child.Pid, "VmHWM:");
  bool printed = FileSize(dir.File("printer.out")) > 0;
  SendKeys(child, "7");
  EndChild(child, 0);
  CloseBoardLine(board);
  if (!printed || !WIFEXITED(child.ExitStatus) || WEXITSTATUS(child.ExitStatus) != 0) result.PeakKb = -1;
  return result;
}

// ---- Allocations --------------------------------------------------------------------

namespace {

// Allocations of a whole probe session of passes keys that select nothing, one key at a time.
double ProbeSessionAllocations(const BenchPrograms& programs, int passes) {
  ScratchDir dir;
  BoardLine board = OpenBoardLine();
  WriteConfig(dir, "/bin/true", "AS11");
  ScreenModel screen;
  PtyChild child =
      StartAtMainMenu(programs.Probe, dir, board, screen, {{"KORVANEL_PROBE_OUT", dir.File("probe.out")}});
  for (int i = 0; i < passes; ++i) {
    SendKeys(child, "x");
    Pump(child, screen, 2);  // one key per wait, so every pass shows its frame
  }
  WaitQuiet(child, screen, 200, 5000);
  SendKeys(child, "7");
  EndChild(child, 0);
  CloseBoardLine(board);
  auto report = ReadReport(dir.File("probe.out"));
  if (report["hooks"] != "1") return -1;  // a count of nothing proves nothing
  return report.count("allocations") ? std::atof(report["allocations"].c_str()) : -1;
}

}  // namespace

AllocationResult Allocations(const BenchPrograms& programs) {
  AllocationResult result;
  FILE* pipe = popen((programs.AllocBench + " 1000").c_str(), "r");
  if (pipe != nullptr) {
    char line[128];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      if (std::strncmp(line, "main_pass=", 10) == 0) result.MainPassHeadless = std::atof(line + 10);
      if (std::strncmp(line, "dialog_pass=", 12) == 0) result.DialogPassHeadless = std::atof(line + 12);
    }
    pclose(pipe);
  }
  double few = ProbeSessionAllocations(programs, 50);
  double many = ProbeSessionAllocations(programs, 1050);
  std::fprintf(stderr, "    terminal backend sessions: %.0f allocations with 50 passes, %.0f with 1050\n", few, many);
  if (few >= 0 && many >= 0) result.MainPassTerminal = (many - few) / 1000.0;
  return result;
}
