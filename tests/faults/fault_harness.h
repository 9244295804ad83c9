// The fault tests' world: the real korvanel binary on a pseudo-terminal that
// the test owns (it is the user's terminal: it answers nothing, reads what the
// program draws and types keys), in a scratch working directory with a
// CONFIG.CFG; a board on another pseudo-terminal behind a symbolic link that
// KORVANEL_COM1 names, so the test can pull the device and bring it back.
// The terminal's settings are taken before the start and compared after the
// end; every process a test starts is gone when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace faults {

using Clock = std::chrono::steady_clock;

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls condition every 20 ms until it holds or timeoutMs passed.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    SleepMs(20);
  }
}

// A working directory of its own, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanel-fault-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) Path = std::filesystem::canonical(pattern).string();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string File(const std::string& name) const { return Path + "/" + name; }
  void Write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << content;
    chmod(File(name).c_str(), mode);
  }
  // A shell script (the test's own fake program; korvanel itself never runs a shell).
  void WriteScript(const std::string& name, const std::string& body) const {
    Write(name, "#!/bin/sh\n" + body, 0755);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool Exists(const std::string& name) const { return access(File(name).c_str(), F_OK) == 0; }

  std::string Path;
};

// A settings file the program accepts: no editor, AS11, COM1 9600 8N1 without echo, Epson.
inline std::string StandardSettings(const std::string& editor = "/bin/true", const std::string& assembler = "AS11") {
  return editor + "\r\n" + assembler + "\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\nHP\r\n";
}

// The lines, each followed by end.
inline std::string Joined(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The Epson print of a listing of these lines: set-up, then pages of a top
// margin, 53 body lines, a gap, the footer and the page end.
inline std::string EpsonPrint(const std::vector<std::string>& lines) {
  std::string out = "\x1B\x40\x0F";
  int page = 1;
  for (size_t i = 0; i < lines.size(); ++page) {
    out += "\r\n\r\n\r\n";
    for (int k = 0; k < 53 && i < lines.size(); ++k, ++i) out += std::string(10, ' ') + lines[i] + "\r\n";
    out += "\r\n" + std::string(65, ' ') + ".ASM - " + std::to_string(page) + "\r\n\x0C\r\r\n";
  }
  return out;
}

// What a terminal's settings are, in the manner of `stty -g`.
inline std::string TerminalSettingsOf(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return "unreadable";
  char text[512];
  int n = std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x", t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag,
                        static_cast<unsigned>(cfgetispeed(&t)), static_cast<unsigned>(cfgetospeed(&t)));
  for (int i = 0; i < NCCS && n < static_cast<int>(sizeof text) - 4; ++i)
    n += std::snprintf(text + n, sizeof text - n, ":%x", t.c_cc[i]);
  return text;
}

// Drops terminal control sequences so that the drawn text can be searched.
inline std::string VisibleText(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c != 0x1B) {
      if (c >= 0x20 || c == '\n' || c == '\r') out += static_cast<char>(c);
      continue;
    }
    if (i + 1 >= raw.size()) break;
    char kind = raw[++i];
    if (kind == '[') {  // CSI: parameters, then one final byte
      while (i + 1 < raw.size() && !(raw[i + 1] >= 0x40 && raw[i + 1] <= 0x7E)) ++i;
      ++i;
    } else if (kind == ']') {  // OSC: up to BEL or ESC backslash
      while (i + 1 < raw.size() && raw[i + 1] != '\x07' && raw[i + 1] != '\x1B') ++i;
      ++i;
    } else if (kind == '(' || kind == ')' || kind == '#') {
      ++i;  // character set selection: one more byte
    }
  }
  return out;
}

// Empty when actual is the first actual.size() bytes of expected; otherwise
// where it goes wrong, with a little of both around that place.
inline std::string PrefixMismatch(const std::string& actual, const std::string& expected) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  if (i == actual.size()) return "";
  auto around = [i](const std::string& s) {
    std::string part;
    for (size_t k = i >= 16 ? i - 16 : 0; k < s.size() && k < i + 16; ++k) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(s[k]));
      part += hex;
    }
    return part;
  };
  return "differs at byte " + std::to_string(i) + " of " + std::to_string(actual.size()) + ": [" + around(actual) +
         "] instead of [" + around(expected) + "]";
}

// Is the process gone (or a zombie)? The test is the subreaper, so orphans are reaped here.
inline bool ProcessGone(pid_t pid) {
  if (pid <= 0) return true;
  int status;
  if (waitpid(pid, &status, WNOHANG) == pid) return true;
  if (kill(pid, 0) != 0) return true;
  return ProcessState(pid) == 'Z';
}

// Reads a pid a fake program wrote into a file (0 while there is none).
inline pid_t PidInFile(const ScratchDirectory& directory, const std::string& name) {
  std::string text = directory.Read(name);
  return text.empty() ? 0 : static_cast<pid_t>(std::atol(text.c_str()));
}

// Stops a process left behind by a failing case so it cannot outlive the test.
inline void KillIfRunning(pid_t pid) {
  if (pid > 0 && !ProcessGone(pid)) kill(pid, SIGKILL);
}

// The real program on a pseudo-terminal of 80 by 25.
class KorvanelOnPty {
 public:
  struct Options {
    std::string Directory;                  // its working directory (drive C:)
    std::vector<std::string> Environment;   // NAME=value entries added to (or replacing) the defaults
    rlim_t FileSizeLimit = RLIM_INFINITY;   // RLIMIT_FSIZE, SIGXFSZ at its default: a full disk
    int Columns = 80, Rows = 25;            // the terminal's size at the start
    std::string ErrorFile{};                // standard error goes to this file instead of the terminal
  };

  KorvanelOnPty() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // orphaned fake programs come to us, to be checked and reaped
  }
  ~KorvanelOnPty() {
    if (Pid > 0 && !Exited) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    StopReading();
    if (Slave >= 0) close(Slave);
  }
  KorvanelOnPty(const KorvanelOnPty&) = delete;
  KorvanelOnPty& operator=(const KorvanelOnPty&) = delete;

  // Starts the program; false (with the reason in Problem) when it cannot.
  bool Start(const Options& options) {
    winsize size{static_cast<unsigned short>(options.Rows), static_cast<unsigned short>(options.Columns), 0, 0};
    if (openpty(&Master, &Slave, nullptr, nullptr, &size) != 0) return Fail("openpty failed");
    SettingsBefore = TerminalSettingsOf(Slave);
    tcgetattr(Slave, &ModeBefore);
    std::vector<std::string> environment = DefaultEnvironment(options.Directory);
    for (const std::string& entry : options.Environment) SetEntry(environment, entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string binary = KORVANEL_BINARY_DIR "/korvanel";
    if (access(binary.c_str(), X_OK) != 0) return Fail("no program at " + binary);
    Pid = fork();
    if (Pid < 0) return Fail("fork failed");
    if (Pid == 0) RunChild(binary, options, envp.data());
    Reader = std::thread([this] { ReadLoop(); });
    return true;
  }

  void Type(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // Esc alone: the next key comes only after the program took the Esc as a key of its own.
  void TypeEsc() {
    Type("\x1B");
    SleepMs(200);
  }

  std::string Raw() {
    std::lock_guard guard(Lock);
    return Output;
  }
  std::string Visible() { return VisibleText(Raw()); }
  // How much has been drawn so far, to look for text drawn after this point.
  size_t Mark() { return Visible().size(); }
  bool WaitForText(const std::string& text, int timeoutMs, size_t from = 0) {
    return Eventually([&] { std::string v = Visible(); return v.size() > from && v.find(text, from) != std::string::npos; },
                      timeoutMs);
  }

  // The exit code; 1000 + signal when a signal ended it; -1 when it did not
  // end in time (it is then killed).
  int WaitForExit(int timeoutMs) {
    int status = 0;
    bool ended = Eventually([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, timeoutMs);
    if (!ended) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
      Exited = true;
      return -1;
    }
    Exited = true;
    SleepMs(50);  // the last bytes it wrote reach the reader
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }

  std::string SettingsNow() { return TerminalSettingsOf(Slave); }
  // Puts the terminal back in the mode it had before the start, as a shell does when it takes it.
  void SetUserMode() { tcsetattr(Slave, TCSANOW, &ModeBefore); }

  // The user's terminal changes size, as a window dragged smaller or larger.
  void Resize(int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(Slave, TIOCSWINSZ, &size);  // the kernel tells the program with SIGWINCH
  }

  // The user's terminal goes away (its window closed): the kernel hangs the line up.
  void CloseTerminal() { StopReading(); }

  pid_t Pid = -1;
  std::string SettingsBefore;  // the terminal's settings before the start
  std::string Problem;         // why Start failed

 private:
  bool Fail(const std::string& why) {
    Problem = why;
    return false;
  }

  static void SetEntry(std::vector<std::string>& environment, const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    for (std::string& e : environment)
      if (e.compare(0, name.size(), name) == 0) { e = entry; return; }
    environment.push_back(entry);
  }

  static std::vector<std::string> DefaultEnvironment(const std::string& directory) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                            "HOME=" + directory,
                                            "TERM=xterm-256color",
                                            "LANG=C.UTF-8",
                                            "KORVANEL_COM1=" + directory + "/no-such-line",
                                            "KORVANEL_COM2=" + directory + "/no-such-line",
                                            "KORVANEL_LPT1=" + directory + "/printer.out"};
    // A sanitizer build of the program reports (and fails) as the test run asks.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return environment;
  }

  // In the child: the pty becomes the controlling terminal and standard streams.
  [[noreturn]] void RunChild(const std::string& binary, const Options& options, char** envp) {
    setsid();
    ioctl(Slave, TIOCSCTTY, 0);
    dup2(Slave, 0);
    dup2(Slave, 1);
    dup2(Slave, 2);
    if (!options.ErrorFile.empty()) {
      int error = open(options.ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error >= 0) dup2(error, 2);
    }
    close_range(3, ~0U, 0);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // a test's crash signals leave no core files behind
    if (chdir(options.Directory.c_str()) != 0) _exit(126);
    if (options.FileSizeLimit != RLIM_INFINITY) {
      rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_DFL);  // as a shell's ulimit -f leaves it: the program must not die of it
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    execve(binary.c_str(), argv, envp);
    _exit(127);
  }

  void ReadLoop() {
    char buffer[4096];
    while (!Stop.load()) {
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(Master, buffer, sizeof buffer);
      if (n <= 0) {
        SleepMs(20);  // nobody has the terminal open now
        continue;
      }
      std::lock_guard guard(Lock);
      Output.append(buffer, static_cast<size_t>(n));
    }
  }

  void StopReading() {
    Stop.store(true);
    if (Reader.joinable()) Reader.join();
    if (Master >= 0) close(Master);
    Master = -1;
  }

  int Master = -1, Slave = -1;  // the terminal: the test's end and the program's end
  termios ModeBefore{};         // the terminal's mode before the start
  bool Exited = false;
  std::thread Reader;
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::string Output;  // everything the program wrote to its terminal
};

// The board: the master of a pseudo-terminal pair whose slave the link names.
// Pull closes both ends and removes the link, as a USB adapter pulled out;
// Return makes a new pair behind the same link.
class PullableBoard {
 public:
  explicit PullableBoard(std::string link) : Link(std::move(link)) { Return(); }
  ~PullableBoard() { Pull(); }
  PullableBoard(const PullableBoard&) = delete;
  PullableBoard& operator=(const PullableBoard&) = delete;

  bool Ok() const { return Master >= 0; }

  void Return() {
    char name[256];
    if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(Slave, &raw);
    cfmakeraw(&raw);  // the board's side passes bytes as they are
    tcsetattr(Slave, TCSANOW, &raw);
    LineSettingsBefore = TerminalSettingsOf(Slave);
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
    unlink(Link.c_str());
    if (symlink(name, Link.c_str()) != 0) return;
    Stop.store(false);
    Holding.store(false);
    ForgetReceived();
    Reader = std::thread([this] { ReadLoop(); });
  }

  void Pull() {
    StopBurst();
    Stop.store(true);
    if (Reader.joinable()) Reader.join();
    unlink(Link.c_str());
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
    Master = Slave = -1;
  }

  // Writes bytes as the board would, waiting while the line is full (2 s at most).
  void Send(const std::string& bytes) {
    size_t done = 0;
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && Master >= 0 && Clock::now() < deadline) {
      ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else SleepMs(5);
    }
  }

  // Sends lines of hex digits without pause until StopBurst.
  void StartBurst() {
    Bursting.store(true);
    Burster = std::thread([this] {
      const std::string line = "0123456789ABCDEF0123456789ABCDEF\r\n";
      while (Bursting.load()) {
        if (write(Master, line.data(), line.size()) <= 0) SleepMs(2);
      }
    });
  }
  void StopBurst() {
    Bursting.store(false);
    if (Burster.joinable()) Burster.join();
  }

  std::string Received() {
    std::lock_guard guard(Lock);
    return Got;
  }
  bool WaitForReceived(const std::string& text, int timeoutMs) {
    return Eventually([&] { return Received().find(text) != std::string::npos; }, timeoutMs);
  }
  void ForgetReceived() {
    std::lock_guard guard(Lock);
    Got.clear();
  }
  // A board that stops reading lets the line fill up, so the sender waits.
  void HoldReading(bool hold) { Holding.store(hold); }

  // The device's settings now, and as they were before the program opened it.
  std::string LineSettings() const { return TerminalSettingsOf(Slave); }
  std::string LineSettingsBefore;

 private:
  void ReadLoop() {
    char buffer[1024];
    while (!Stop.load()) {
      if (Holding.load()) {
        SleepMs(10);
        continue;
      }
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(Master, buffer, sizeof buffer);
      if (n <= 0) {
        SleepMs(10);
        continue;
      }
      std::lock_guard guard(Lock);
      Got.append(buffer, static_cast<size_t>(n));
    }
  }

  std::string Link;
  int Master = -1, Slave = -1;
  std::thread Reader, Burster;
  std::atomic<bool> Stop{false}, Holding{false}, Bursting{false};
  std::mutex Lock;
  std::string Got;
};

// Typing a key until the board sees it proves the terminal is running.
inline bool TerminalIsUp(KorvanelOnPty& program, PullableBoard& board, char key, int timeoutMs) {
  return Eventually([&] {
    program.Type(std::string(1, key));
    return board.WaitForReceived(std::string(1, key), 200);
  }, timeoutMs);
}

}  // namespace faults
