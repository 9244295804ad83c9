// The terminal backend on a real pseudo-terminal: a child process runs a
// small program on it while the test plays the user at the other end. The
// terminal mode must come back exactly on every way out, keys must arrive
// raw (Ctrl-C included), an unchanged screen must cost next to nothing, and a
// terminal too small for the picture shows a notice until it grows.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/program.h"
#include "platform/terminal_backend.h"

namespace {

using namespace std::chrono_literals;

int ReportFd = -1;  // the child's way to tell the test what it saw

void Report(const std::string& text) {
  ssize_t ignored = write(ReportFd, text.data(), text.size());
  (void)ignored;
}

// A child program on the pseudo-terminal, seen from the test's side.
class PtyChild {
 public:
  PtyChild(void (*body)(), int columns = 80, int rows = 25) {
    int report[2];
    if (pipe(report) != 0) throw std::runtime_error("pipe");
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    Pid = forkpty(&Master, nullptr, nullptr, &size);
    if (Pid == 0) RunChild(body, report[1]);
    close(report[1]);
    Reports = report[0];
  }
  ~PtyChild() {
    if (Pid > 0 && !Ended) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    close(Master);
    close(Reports);
  }

  void Send(const std::string& bytes) { ASSERT_EQ(write(Master, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  void Signal(int number) { kill(Pid, number); }
  void Resize(int columns, int rows) {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(Master, TIOCSWINSZ, &size);  // the child's terminal sends it SIGWINCH
  }
  // Reads the terminal and the reports until the reports hold text (or 5 s passed).
  bool WaitForReport(const std::string& text) { return Pump([&] { return Reported.find(text) != std::string::npos; }); }
  bool WaitForScreen(const std::string& text) { return Pump([&] { return Screen.find(text) != std::string::npos; }); }
  // Waits for the end; the exit code, or -1 when the child did not end by itself.
  int ExitCode() {
    Pump([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; });
    Drain(50ms);  // what it wrote last
    Ended = WIFEXITED(Status) || WIFSIGNALED(Status);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  // Collects what arrives for a while.
  void Drain(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    Pump([&] { return std::chrono::steady_clock::now() > end; });
  }

  std::string Screen;    // every byte the child sent to its terminal
  std::string Reported;  // what it wrote on its report pipe

 private:
  [[noreturn]] static void RunChild(void (*body)(), int report) {
    setenv("TERM", "xterm-256color", 1);
    ReportFd = report;
    termios before{}, after{};
    tcgetattr(STDIN_FILENO, &before);
    TerminalBackend backend;
    int code = 0;
    try {
      code = RunProgramEntry(backend, body);
    } catch (const std::exception&) {
      code = 77;
    }
    tcgetattr(STDIN_FILENO, &after);
    bool same = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                before.c_lflag == after.c_lflag && before.c_cflag == after.c_cflag &&
                std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
    _exit(same ? code : 99);
  }

  template <typename Condition>
  bool Pump(Condition done) {
    auto end = std::chrono::steady_clock::now() + 5s;
    char buffer[4096];
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd watched[2] = {{Master, POLLIN, 0}, {Reports, POLLIN, 0}};
      poll(watched, 2, 20);
      if (watched[0].revents & POLLIN) {
        ssize_t n = read(Master, buffer, sizeof buffer);
        if (n > 0) Screen.append(buffer, n);
      }
      if (watched[1].revents & POLLIN) {
        ssize_t n = read(Reports, buffer, sizeof buffer);
        if (n > 0) Reported.append(buffer, n);
      }
    }
    return true;
  }

  pid_t Pid = -1;
  int Master = -1, Reports = -1, Status = 0;
  bool Ended = false;
};

void ShowsAndWaits() {
  InitConsole();
  WriteText("Bonjour");
  Report("ready;");
  while (ReadKeyCode() != 'q') {
  }
}

void ErrorOnKey() {
  InitConsole();
  Report("ready;");
  ReadKeyCode();
  RunTimeError(3);
}

void ThrowsOnKey() {
  InitConsole();
  Report("ready;");
  ReadKeyCode();
  throw std::runtime_error("boom");
}

TEST(TerminalBackend, TheTerminalModeComesBackExactlyOnEveryWayOut) {
  struct Case {
    const char* Name;
    void (*Body)();
    int HangUp;        // 1: the terminal's window closes (SIGHUP) instead of a key
    const char* Key;
    int Code;
    const char* Last;  // what the restored terminal shows last
  };
  const Case cases[] = {
      {"normal end", ShowsAndWaits, 0, "q", 0, ""},
      {"run-time error", ErrorOnKey, 0, "x", 3, "Runtime error 003 at "},
      {"foreign exception", ThrowsOnKey, 0, "x", 77, ""},
      {"hang-up signal", ShowsAndWaits, 1, "", 255, "^C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PtyChild child(c.Body);
    ASSERT_TRUE(child.WaitForReport("ready;"));
    if (c.HangUp) child.Signal(SIGHUP);
    else child.Send(c.Key);
    EXPECT_EQ(child.ExitCode(), c.Code) << "99: the terminal mode was not restored";
    size_t back = child.Screen.rfind("\x1b[?1049l");
    ASSERT_NE(back, std::string::npos) << "the alternate screen was left";
    EXPECT_NE(child.Screen.find(c.Last, back), std::string::npos) << "the message comes after the picture is gone";
  }
}

std::string KeysSeen;

void EchoesKeyCodes() {
  InitConsole();
  Report("ready;");
  for (;;) {
    uint8_t code = ReadKeyCode();
    if (code == 'q') break;
    KeysSeen += std::to_string(code) + " ";
  }
  Report("keys=" + KeysSeen + ";");
}

TEST(TerminalBackend, KeysArriveRawWithCtrlCAsACode) {
  PtyChild child(EchoesKeyCodes);
  ASSERT_TRUE(child.WaitForReport("ready;"));
  child.Send("\x03\r\n\x11\x13\x1a\x1b[A\xc3\xa9");
  child.Send("\x1b");
  std::this_thread::sleep_for(100ms);  // a lone Esc: the delay passes before the next byte
  child.Send("q");
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_NE(child.Reported.find("keys=3 13 10 17 19 26 0 72 130 27 ;"), std::string::npos) << child.Reported;
}

void RedrawsTheSameScreen() {
  InitConsole();
  for (int pass = 0; pass < 3; ++pass) {
    SetBackColor(1);
    SetTextColor(15);
    ClearWindow();
    for (int row = 1; row <= 25; ++row) {
      MoveCursor(3, row);
      WriteText("\xC9\xCD\xCD le meme texte sur chaque ligne, a chaque passe \xBB");
    }
    MoveCursor(45, 16);
    Report("pass;");
    ReadKeyCode();
  }
}

TEST(TerminalBackend, AnUnchangedScreenCostsNextToNothing) {
  PtyChild child(RedrawsTheSameScreen);
  ASSERT_TRUE(child.WaitForReport("pass;"));
  ASSERT_TRUE(child.WaitForScreen("\xe2\x95\x94"));
  ASSERT_TRUE(child.WaitForScreen("\x1b[16;45H"));  // the first picture reached the terminal, up to its cursor
  size_t first = child.Screen.size();
  child.Send("x");
  ASSERT_TRUE(child.WaitForReport("pass;pass;"));
  child.Send("x");
  ASSERT_TRUE(child.WaitForReport("pass;pass;pass;"));
  child.Drain(100ms);
  EXPECT_GT(first, 1000u);
  EXPECT_LT(child.Screen.size() - first, 200u) << "two redraws of the same screen";
  child.Send("x");
  EXPECT_EQ(child.ExitCode(), 0);
}

// Two pictures in quick succession: the second comes sooner after the first
// than frames are drawn during continuous output, so it is held, and must
// still reach the terminal while the program waits for a key.
void ChangesRightAfterAFrame() {
  InitConsole();
  WriteText("Premier");
  KeyWaiting();  // finds nothing: the first picture goes out
  MoveCursor(1, 2);
  WriteText("Second");
  Report("ready;");
  while (ReadKeyCode() != 'q') {
  }
}

TEST(TerminalBackend, APictureHeldDuringOutputIsShownWhileWaitingForAKey) {
  PtyChild child(ChangesRightAfterAFrame);
  ASSERT_TRUE(child.WaitForReport("ready;"));
  EXPECT_TRUE(child.WaitForScreen("Second")) << "the picture before the wait never reached the terminal";
  child.Send("q");
  EXPECT_EQ(child.ExitCode(), 0);
}

TEST(TerminalBackend, ATooSmallTerminalShowsANoticeUntilItGrows) {
  PtyChild child(ShowsAndWaits, 60, 20);
  ASSERT_TRUE(child.WaitForReport("ready;"));
  ASSERT_TRUE(child.WaitForScreen("Agrandissez la fenetre a 80 x 25 (actuellement 60 x 20)"));
  EXPECT_EQ(child.Screen.find("Bonjour"), std::string::npos);
  child.Resize(100, 30);
  EXPECT_TRUE(child.WaitForScreen("Bonjour"));
  child.Send("q");
  EXPECT_EQ(child.ExitCode(), 0);
}

}  // namespace
