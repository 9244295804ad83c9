// Pseudo-terminal children, the libvterm screen model, board lines and /proc
// readings for the benchmark harness.
#include "bench/pty_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <vterm.h>

namespace {

void SetRaw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return;
  cfmakeraw(&mode);
  tcsetattr(fd, TCSANOW, &mode);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const Environment& env, const std::string& dir) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

// ---- Children on a pseudo-terminal ------------------------------------------

PtyChild SpawnOnPty(const std::vector<std::string>& argv, const Environment& env, const std::string& dir) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  PtyChild child;
  child.Pid = forkpty(&child.Master, nullptr, nullptr, &size);
  if (child.Pid < 0) throw std::runtime_error("forkpty failed");
  if (child.Pid == 0) ExecChild(argv, env, dir);
  SetNonBlocking(child.Master);
  return child;
}

void EndChild(PtyChild& child, int signal, int waitMs) {
  if (child.Pid > 0) {
    if (signal != 0) kill(child.Pid, signal);
    double deadline = NowSeconds() + waitMs / 1000.0;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child.Pid, &status, WNOHANG)) == 0 && NowSeconds() < deadline) {
      // Keep reading, so a child that writes while it ends is never stuck on a full pty.
      char sink[4096];
      pollfd watched{child.Master, POLLIN, 0};
      if (poll(&watched, 1, 10) > 0 && read(child.Master, sink, sizeof sink) <= 0) SleepMs(5);
    }
    if (done == 0) {
      kill(child.Pid, SIGKILL);
      waitpid(child.Pid, &status, 0);
    }
    child.ExitStatus = status;
    child.Pid = -1;
  }
  if (child.Master >= 0) close(child.Master);
  child.Master = -1;
}

void SendKeys(PtyChild& child, std::string_view keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(child.Master, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd watched{child.Master, POLLOUT, 0};
      poll(&watched, 1, 50);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

// ---- The screen model -------------------------------------------------------

ScreenModel::ScreenModel() {
  Terminal = vterm_new(25, 80);
  vterm_set_utf8(Terminal, 1);
  Screen = vterm_obtain_screen(Terminal);
  vterm_screen_reset(Screen, 1);
}

ScreenModel::~ScreenModel() { vterm_free(Terminal); }

void ScreenModel::Feed(const char* bytes, size_t count) {
  vterm_input_write(Terminal, bytes, count);
  BytesSeen += count;
}

std::string ScreenModel::Row(int row) const {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(Screen, VTermPos{row, column}, &cell);
    uint32_t c = cell.chars[0];
    text.push_back(c == 0 ? ' ' : c < 128 ? static_cast<char>(c) : '?');
  }
  return text;
}

bool ScreenModel::Contains(std::string_view text) const {
  for (int row = 0; row < 25; ++row)
    if (Row(row).find(text) != std::string::npos) return true;
  return false;
}

long Pump(PtyChild& child, ScreenModel& screen, int timeoutMs) {
  pollfd watched{child.Master, POLLIN, 0};
  if (poll(&watched, 1, timeoutMs) <= 0) return 0;
  char chunk[65536];
  long total = 0;
  for (;;) {
    ssize_t n = read(child.Master, chunk, sizeof chunk);
    if (n > 0) {
      screen.Feed(chunk, static_cast<size_t>(n));
      total += n;
      continue;
    }
    if (n < 0 && errno == EAGAIN) return total;
    if (n < 0 && errno == EINTR) continue;
    return total > 0 ? total : -1;  // EIO: nobody holds the slave any more
  }
}

bool WaitForText(PtyChild& child, ScreenModel& screen, std::string_view text, int timeoutMs) {
  double deadline = NowSeconds() + timeoutMs / 1000.0;
  while (!screen.Contains(text)) {
    double left = deadline - NowSeconds();
    if (left <= 0) return false;
    if (Pump(child, screen, static_cast<int>(left * 1000) + 1) < 0) return screen.Contains(text);
  }
  return true;
}

void WaitQuiet(PtyChild& child, ScreenModel& screen, int quietMs, int limitMs) {
  double deadline = NowSeconds() + limitMs / 1000.0;
  while (NowSeconds() < deadline) {
    long n = Pump(child, screen, quietMs);
    if (n <= 0) return;
  }
}

// ---- Board lines ------------------------------------------------------------

BoardLine OpenBoardLine() {
  BoardLine line;
  char name[256];
  if (openpty(&line.Master, &line.Slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  line.SlavePath = name;
  // Raw both ways, so nothing is echoed back to the board or translated on its way.
  SetRaw(line.Slave);
  SetNonBlocking(line.Master);
  return line;
}

void CloseBoardLine(BoardLine& line) {
  if (line.Master >= 0) close(line.Master);
  if (line.Slave >= 0) close(line.Slave);
  line.Master = line.Slave = -1;
}

namespace {

bool ProcessHoldsOpen(pid_t pid, const std::string& path) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    char target[512];
    std::string link = dir + "/" + entry->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path == target) found = true;
  }
  closedir(listing);
  return found;
}

}  // namespace

// The process or one of its descendants (a program started through a wrapper, a profiler).
bool HoldsOpen(pid_t pid, const std::string& path) {
  if (ProcessHoldsOpen(pid, path)) return true;
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child;
  while (children >> child)
    if (HoldsOpen(child, path)) return true;
  return false;
}

bool WaitHoldsOpen(pid_t pid, const std::string& path, int timeoutMs) {
  double deadline = NowSeconds() + timeoutMs / 1000.0;
  while (!HoldsOpen(pid, path)) {
    if (NowSeconds() > deadline) return false;
    SleepMs(2);
  }
  return true;
}

// ---- /proc ------------------------------------------------------------------

long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long ClockTicksPerSecond() { return sysconf(_SC_CLK_TCK); }

long StatusKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
  return -1;
}

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- Files ------------------------------------------------------------------

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/korvanel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  Where = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(Where, ignored);
}

void WriteWholeFile(const std::string& path, std::string_view bytes, bool executable) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (executable) chmod(path.c_str(), 0755);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}
