// Every signal that would end the process gives the user's terminal back
// first. The ones that end it in an orderly way (SIGQUIT, SIGUSR1, SIGALRM ...)
// also give the serial line its settings back, and the process then ends by
// that same signal, so its parent sees the status such a signal gives. A crash
// (SIGSEGV, SIGABRT, SIGBUS) puts the terminal back from its handler and dies.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

struct SignalCase {
  const char* Name;
  int Signal;
  bool Crash;  // only the terminal comes back: the serial line is left as it is
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.Name; }

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, GivesTheTerminalBackAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  ScratchDirectory directory;
  ASSERT_FALSE(directory.Path.empty());
  directory.Write("CONFIG.CFG", StandardSettings());
  PullableBoard board(directory.File("com1"));
  ASSERT_TRUE(board.Ok());
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {"KORVANEL_COM1=" + directory.File("com1")}})) << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  program.Type("3");
  ASSERT_TRUE(TerminalIsUp(program, board, 'x', 10000)) << "the terminal does not reach the board";
  ASSERT_NE(program.SettingsNow(), program.SettingsBefore) << "the program did not take its terminal";
  ASSERT_NE(board.LineSettings(), board.LineSettingsBefore) << "the program did not set the line up";

  ASSERT_EQ(kill(program.Pid, c.Signal), 0);
  EXPECT_EQ(program.WaitForExit(10000), 1000 + c.Signal) << "not ended by the signal itself";
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore) << "the terminal was left in the program's mode";
  std::string raw = program.Raw();
  size_t picture = raw.rfind("\xe2\x95\x94");  // the last box corner drawn
  ASSERT_NE(picture, std::string::npos);
  EXPECT_NE(raw.find("\x1b[?1049l", picture), std::string::npos) << "the alternate screen was left up";
  if (!c.Crash) {
    EXPECT_EQ(board.LineSettings(), board.LineSettingsBefore) << "the serial line's settings were not given back";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SignalCase{"Quit", SIGQUIT, false}, SignalCase{"User1", SIGUSR1, false},
                                           SignalCase{"User2", SIGUSR2, false}, SignalCase{"Alarm", SIGALRM, false},
                                           SignalCase{"BrokenPipe", SIGPIPE, false},
                                           SignalCase{"CpuTime", SIGXCPU, false},
                                           SignalCase{"Realtime", SIGRTMIN + 2, false},
                                           SignalCase{"Segfault", SIGSEGV, true}, SignalCase{"Abort", SIGABRT, true},
                                           SignalCase{"BusError", SIGBUS, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// Stopped from outside (SIGSTOP cannot be caught) while someone else set the
// terminal back to the user's mode, then continued: the program takes the
// terminal again and draws the whole picture.
TEST(ContinueSignal, AfterAStopFromOutsideTakesTheTerminalAgainAndRepaints) {
  ScratchDirectory directory;
  ASSERT_FALSE(directory.Path.empty());
  directory.Write("CONFIG.CFG", StandardSettings());
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {}})) << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  std::string taken = program.SettingsNow();
  ASSERT_NE(taken, program.SettingsBefore);

  ASSERT_EQ(kill(program.Pid, SIGSTOP), 0);
  program.SetUserMode();  // as a shell does when it takes the terminal
  size_t mark = program.Mark();
  ASSERT_EQ(kill(program.Pid, SIGCONT), 0);
  EXPECT_TRUE(program.WaitForText("choix:", 5000, mark)) << "no repaint after SIGCONT";
  EXPECT_TRUE(Eventually([&] { return program.SettingsNow() == taken; }, 5000)) << "the terminal was not taken again";
  program.Type("7");
  EXPECT_EQ(program.WaitForExit(10000), 0);
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
}

}  // namespace
}  // namespace faults
