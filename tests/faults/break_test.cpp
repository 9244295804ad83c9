// A hang-up, terminate or interrupt signal ends the program as Ctrl-Break
// does, wherever it is: at the main menu, in the terminal, in the middle of
// an upload the board does not take, in an upload's pacing pause, and while
// the assembler runs. The exit
// code is 255, "^C" is written, the terminal is as it was before the start,
// the serial line's settings are given back, and no program the workbench
// started is left running. Closing the user's terminal (a real hang-up, after
// which nothing can be shown) ends it the same way.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

enum class Place { MainMenu, Terminal, Upload, PacedUpload, Assembler };

struct BreakCase {
  int Signal;  // 0: the terminal itself is closed
  const char* SignalName;
  Place Where;
  const char* PlaceName;
};

// Names the case in test output instead of its bytes.
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.SignalName << c.PlaceName; }

// An S-record file far larger than the line's buffers, so the upload waits on the board.
std::string LargeS19() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "S113" + std::string(36, '0') + "EC\r\n";
  return text + "S9030000FC\r\n";
}

class BreakSignal : public ::testing::TestWithParam<BreakCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Directory.Path.empty());
    Directory.Write("CONFIG.CFG", StandardSettings());
    // The fake assembler says who it is, then sleeps far longer than any case lasts.
    Directory.WriteScript("AS11", "echo $$ > as.pid\nexec sleep 60\n");
    Directory.Write("PROG.S19", LargeS19());
  }
  void TearDown() override { KillIfRunning(PidInFile(Directory, "as.pid")); }

  // Brings the program to the place where the signal is to arrive.
  void GoTo(Place where, PullableBoard& board) {
    ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
    if (where == Place::MainMenu) return;
    if (where == Place::Assembler) {
      Program.Type("2");
      ASSERT_TRUE(Eventually([&] { return PidInFile(Directory, "as.pid") > 0; }, 10000)) << "the assembler did not start";
      return;
    }
    if (where == Place::Upload || where == Place::PacedUpload) {
      size_t mark = Program.Mark();
      Program.Type("4");
      ASSERT_TRUE(Program.WaitForText("Quelle", 5000, mark)) << "no work file dialog";
      Program.Type("PROG\r");  // keys wait in order: the main menu reads what follows
    }
    Program.Type("3");
    ASSERT_TRUE(TerminalIsUp(Program, board, 'x', 10000)) << "the terminal does not reach the board";
    if (where == Place::Terminal) return;
    size_t mark = Program.Mark();
    Program.TypeEsc();
    ASSERT_TRUE(Program.WaitForText("communication", 5000, mark)) << "no communication menu";
    Program.Type("1");
    ASSERT_TRUE(board.WaitForReceived("S113", 5000)) << "the upload did not begin";
    if (where == Place::PacedUpload) return;  // a pause of 300 ms after each character
    board.HoldReading(true);
    SleepMs(300);  // the line's buffers fill; the upload now waits for the board
  }

  ScratchDirectory Directory;
  KorvanelOnPty Program;
};

TEST_P(BreakSignal, EndsWithCode255AndGivesTheTerminalBack) {
  const BreakCase& c = GetParam();
  PullableBoard board(Directory.File("com1"));
  ASSERT_TRUE(board.Ok());
  std::vector<std::string> environment{"KORVANEL_COM1=" + Directory.File("com1")};
  if (c.Where == Place::PacedUpload) environment.push_back("KORVANEL_UPLOAD_DELAY=300");
  ASSERT_TRUE(Program.Start({Directory.Path, environment})) << Program.Problem;
  GoTo(c.Where, board);
  if (HasFatalFailure()) return;
  pid_t assembler = PidInFile(Directory, "as.pid");
  ASSERT_NE(Program.SettingsNow(), Program.SettingsBefore) << "the program did not take its terminal";

  if (c.Signal == 0) {
    Program.CloseTerminal();
    EXPECT_EQ(Program.WaitForExit(10000), 255);
  } else {
    ASSERT_EQ(kill(Program.Pid, c.Signal), 0);
    EXPECT_EQ(Program.WaitForExit(10000), 255);
    EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
    EXPECT_NE(Program.Visible().find("^C"), std::string::npos) << "no ^C on the terminal";
  }
  if (c.Where == Place::Terminal || c.Where == Place::Upload || c.Where == Place::PacedUpload) {
    EXPECT_EQ(board.LineSettings(), board.LineSettingsBefore) << "the serial line's settings were not given back";
  }
  if (c.Where == Place::Assembler) {
    EXPECT_TRUE(Eventually([&] { return ProcessGone(assembler); }, 3000)) << "the assembler was left running";
  }
}

std::vector<BreakCase> AllBreakCases() {
  std::vector<BreakCase> cases;
  const std::pair<int, const char*> signals[] = {
      {SIGHUP, "Hangup"}, {SIGTERM, "Terminate"}, {SIGINT, "Interrupt"}, {0, "ClosedTerminal"}};
  const std::pair<Place, const char*> places[] = {{Place::MainMenu, "AtTheMainMenu"},
                                                  {Place::Terminal, "InTheTerminal"},
                                                  {Place::Upload, "DuringAnUpload"},
                                                  {Place::PacedUpload, "InAPacedUpload"},
                                                  {Place::Assembler, "WhileTheAssemblerRuns"}};
  for (auto [signal, signalName] : signals)
    for (auto [place, placeName] : places) cases.push_back({signal, signalName, place, placeName});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, BreakSignal, ::testing::ValuesIn(AllBreakCases()),
                         [](const ::testing::TestParamInfo<BreakCase>& info) {
                           return std::string(info.param.SignalName) + info.param.PlaceName;
                         });

}  // namespace
}  // namespace faults
