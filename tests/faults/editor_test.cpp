// The editor gets the terminal in the user's own mode, and whatever it does
// to it (leaves it raw, is killed, fails) the workbench takes the terminal
// back, draws the main screen again and, at the end, leaves the terminal as
// it was before the start.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

struct EditorCase {
  const char* Name;
  const char* Misdeed;  // the fake editor's last shell step
};

// Names the case in test output instead of its bytes.
void PrintTo(const EditorCase& c, std::ostream* out) { *out << c.Name; }

class MisbehavingEditor : public ::testing::TestWithParam<EditorCase> {};

TEST_P(MisbehavingEditor, LeavesTheTerminalAsTheUserHadIt) {
  ScratchDirectory directory;
  ASSERT_FALSE(directory.Path.empty());
  directory.Write("CONFIG.CFG", StandardSettings(directory.File("editor")));
  // It says it has started, waits (10 s at most) for the test to look at the terminal, then misbehaves.
  directory.WriteScript("editor", std::string("touch started\n"
                                              "i=0; while [ ! -e go ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n") +
                                      GetParam().Misdeed + "\n");
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {}})) << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";

  size_t mark = program.Mark();
  program.Type("1");
  ASSERT_TRUE(Eventually([&] { return directory.Exists("started"); }, 10000)) << "no editor ran";
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore) << "the editor did not get the terminal in the user's mode";
  directory.Write("go", "");
  ASSERT_TRUE(program.WaitForText("choix:", 10000, mark)) << "the main screen is not drawn again";
  EXPECT_NE(program.SettingsNow(), program.SettingsBefore) << "the workbench did not take its terminal back";
  program.Type("7");
  EXPECT_EQ(program.WaitForExit(10000), 0);
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
}

INSTANTIATE_TEST_SUITE_P(Editors, MisbehavingEditor,
                         ::testing::Values(EditorCase{"LeavingTheTerminalRaw", "stty raw -echo"},
                                           EditorCase{"KilledOutright", "kill -9 $$"},
                                           EditorCase{"FailingWithACode", "exit 3"}),
                         [](const ::testing::TestParamInfo<EditorCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace faults
