// Upload pacing (KORVANEL_UPLOAD_DELAY) through the whole program on the
// headless backend: an EEPROM load on the simulated board that loses bytes
// back to back and succeeds paced, the pauses an upload takes with the upload
// window up meanwhile, and typed keys that are never held back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "screen/windows.h"
#include "serial/driver.h"
#include "shell/main_menu.h"
#include "tests/serial/pty_board.h"
#include "tests/support/scratch.h"
#include "tests/tools/tool_support.h"

namespace {

constexpr uint8_t Esc = 27;
const std::string Settings9600 = "vi\r\nAS11\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\nHP\r\n";

std::string TerminalArea() {
  std::string text;
  for (int row = 2; row <= 24; ++row) text += ScreenRow(row, 2, 79);
  return text;
}

// Sets KORVANEL_UPLOAD_DELAY for one scope (unset when value is null).
struct UploadDelay {
  explicit UploadDelay(const char* value) {
    if (value) setenv("KORVANEL_UPLOAD_DELAY", value, 1);
    else unsetenv("KORVANEL_UPLOAD_DELAY");
  }
  ~UploadDelay() { unsetenv("KORVANEL_UPLOAD_DELAY"); }
};

class UploadPacingTest : public testing::Test {
 protected:
  void SetUp() override { WriteHostFile(Scratch.Path / "CONFIG.CFG", Settings9600); }
  void TearDown() override { unsetenv("KORVANEL_COM1"); }
  static void Leave(HeadlessBackend& backend) { backend.Keys({Esc}).Keys("3").Keys("7"); }

  ScratchDir Scratch;
  InsideDirectory Inside{Scratch.Path};
};

// 64 bytes for the EEPROM at $B600, records of 16 bytes on lines of their own.
std::string EepromS19() {
  std::string text;
  for (int at = 0; at < 64; at += 16) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(0xA0 + at + i));
    text += tool_support::MakeRecord('1', 0xB600 + at, data) + "\r\n";
  }
  return text + "S9030000FC\r\n";
}

TEST_F(UploadPacingTest, AnEepromLoadNeedsTheDelayTheDocumentationGives) {
  struct Case {
    const char* Delay;
    const char* Verdict;
  };
  const Case cases[] = {{nullptr, "verify error at B601"}, {"10", "done"}};
  WriteHostFile(Scratch.Path / "eeprom.s19", EepromS19());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Delay ? c.Delay : "no delay");
    tool_support::BoardProcess board;  // a fresh board: its EEPROM is erased
    ASSERT_TRUE(board.Start({}));
    setenv("KORVANEL_COM1", board.SlavePath.c_str(), 1);
    UploadDelay delay(c.Delay);
    HeadlessBackend backend;
    backend.Keys("4eeprom\r").Keys("3").WaitFor([] { return TerminalArea().find("> ") != std::string::npos; });
    backend.Keys("LOAD T\r").WaitFor([] { return TerminalArea().find("LOAD T") != std::string::npos; });
    backend.Keys({Esc}).Keys("1");
    backend.WaitFor([] {  // the verdict and the prompt after it
      std::string area = TerminalArea();
      size_t verdict = std::min(area.find("done"), area.find("error"));
      return verdict != std::string::npos && area.find("> ", verdict) != std::string::npos;
    }, 20000);
    std::string area;
    backend.Then([&] { area = TerminalArea(); });
    Leave(backend);
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_FALSE(backend.TimedOut) << area;
    EXPECT_NE(area.find(c.Verdict), std::string::npos) << area;
  }
}

// Keeps what the screen showed around the upload window at the first pause.
class WindowWatcher : public HeadlessBackend {
 public:
  void Sleep(int milliseconds, int wakeFd) override {
    if (Window.empty())
      for (int row = 10; row <= 15; ++row) Window += ScreenRow(row, 22, 58);
    HeadlessBackend::Sleep(milliseconds, wakeFd);
  }
  std::string Window;
};

TEST_F(UploadPacingTest, PausesAfterEachCharacterAndLineWithTheWindowUp) {
  PtyBoard line;
  ASSERT_TRUE(line.Ok());
  setenv("KORVANEL_COM1", line.SlavePath.c_str(), 1);
  const std::string s0 = "S00600004844521B", s9 = "S9030000FC";
  WriteHostFile(Scratch.Path / "prog.s19", s0 + "\r\n" + s9 + "\r\n");
  UploadDelay delay("20,300");
  WindowWatcher backend;
  std::chrono::steady_clock::time_point started;
  backend.Keys("4prog\r").Keys("3").Keys({Esc}).Then([&] { started = std::chrono::steady_clock::now(); }).Keys("1");
  backend.WaitFor([&] { return line.ReceivedCount() >= s0.size() + s9.size(); }, 10000);
  double seconds = 0;
  backend.Then([&] { seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); });
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_FALSE(backend.TimedOut);
  EXPECT_EQ(line.Received(), s0 + s9);
  EXPECT_NE(backend.Window.find("Je Transfere le Fichier"), std::string::npos) << "the upload window is up: " << backend.Window;
  // 25 pauses of 20 ms between the 26 characters, and 300 ms after the first line.
  EXPECT_GE(seconds, 25 * 0.020 + 0.300 - 0.050) << "the pauses were not taken";
}

TEST_F(UploadPacingTest, TypedKeysAreNeverHeldBack) {
  PtyBoard line;
  ASSERT_TRUE(line.Ok());
  setenv("KORVANEL_COM1", line.SlavePath.c_str(), 1);
  UploadDelay delay("3000,3000");
  HeadlessBackend backend;
  std::chrono::steady_clock::time_point started;
  double seconds = 0;
  backend.Keys("3").Then([&] { started = std::chrono::steady_clock::now(); }).Keys("abcd");
  backend.WaitFor([&] { return line.ReceivedCount() >= 4; }).Then([&] {
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  });
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_FALSE(backend.TimedOut);
  EXPECT_EQ(line.Received(), "abcd");
  EXPECT_LT(seconds, 3.0) << "a key waited for an upload's pause";
}

}  // namespace
