// The program's terminal under two faults at its edges: a CONFIG.CFG that
// cannot be read stops it before any main screen with the run-time error
// report and the terminal as it was; a terminal smaller than 80 by 25 gets a
// notice instead of the picture, and the picture comes back when it grows,
// at the start or later.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

struct UnreadableSettings {
  const char* Name;
  void (*Prepare)(const ScratchDirectory&);
  int Code;
  const char* Report;
};

// Names the case in test output instead of its bytes.
void PrintTo(const UnreadableSettings& c, std::ostream* out) { *out << c.Name; }

class StartupFailure : public ::testing::TestWithParam<UnreadableSettings> {};

TEST_P(StartupFailure, StopsBeforeTheMainScreenAndGivesTheTerminalBack) {
  ScratchDirectory directory;
  ASSERT_FALSE(directory.Path.empty());
  GetParam().Prepare(directory);
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {}})) << program.Problem;
  EXPECT_EQ(program.WaitForExit(10000), GetParam().Code);
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
  std::string shown = program.Visible();
  EXPECT_NE(shown.find(GetParam().Report), std::string::npos) << "no run-time error report";
  EXPECT_EQ(shown.find("choix:"), std::string::npos) << "a main screen was drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartupFailure,
    ::testing::Values(UnreadableSettings{"Missing", [](const ScratchDirectory&) {}, 2, "Runtime error 002 at "},
                      UnreadableSettings{"ADirectory",
                                         [](const ScratchDirectory& d) { mkdir(d.File("CONFIG.CFG").c_str(), 0755); },
                                         5, "Runtime error 005 at "}),
    [](const ::testing::TestParamInfo<UnreadableSettings>& info) { return info.param.Name; });

class SmallTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Directory.Path.empty());
    Directory.Write("CONFIG.CFG", StandardSettings());
  }
  // The notice is up and no main screen is drawn after mark for a while.
  void ExpectNoticeOnly(size_t mark) {
    EXPECT_TRUE(Program.WaitForText("80 x 25", 5000, mark)) << "no notice on a small terminal";
    SleepMs(300);
    EXPECT_EQ(Program.Visible().find("choix:", mark), std::string::npos) << "the picture is drawn on a small terminal";
  }
  void ExpectPictureAfterGrowing() {
    size_t mark = Program.Mark();
    Program.Resize(80, 25);
    EXPECT_TRUE(Program.WaitForText("choix:", 5000, mark)) << "the picture does not come back";
    Program.Type("7");
    EXPECT_EQ(Program.WaitForExit(10000), 0);
    EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
  }
  ScratchDirectory Directory;
  KorvanelOnPty Program;
};

TEST_F(SmallTerminal, AtTheStartShowsANoticeUntilItGrows) {
  ASSERT_TRUE(Program.Start({Directory.Path, {}, RLIM_INFINITY, 60, 20})) << Program.Problem;
  ExpectNoticeOnly(0);
  ExpectPictureAfterGrowing();
}

TEST_F(SmallTerminal, ShrinkingAtTheMainMenuShowsANoticeUntilItGrows) {
  ASSERT_TRUE(Program.Start({Directory.Path, {}})) << Program.Problem;
  ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  size_t mark = Program.Mark();
  Program.Resize(40, 10);
  ExpectNoticeOnly(mark);
  ExpectPictureAfterGrowing();
}

}  // namespace
}  // namespace faults
