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

namespace faults {
namespace {

struct UnrunnableEditorCase {
  const char* Name;
  const char* Editor;  // the settings' editor; "@" stands for the scratch directory
  const char* Notice;
};

void PrintTo(const UnrunnableEditorCase& c, std::ostream* out) { *out << c.Name; }

class UnrunnableEditor : public ::testing::TestWithParam<UnrunnableEditorCase> {};

TEST_P(UnrunnableEditor, GetsARedNoticeNamingIt) {
  const UnrunnableEditorCase& c = GetParam();
  ScratchDirectory directory;
  ASSERT_FALSE(directory.Path.empty());
  std::string editor = c.Editor;
  if (editor[0] == '@') editor = directory.Path + editor.substr(1);
  directory.Write("CONFIG.CFG", StandardSettings(editor));
  directory.Write("noexec", "#!/bin/sh\ntouch ran\n");
  directory.WriteScript("planted", "touch ran\n");  // in the work directory, not on the PATH
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {}})) << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  size_t mark = program.Mark();
  program.Type("1");
  ASSERT_TRUE(program.WaitForText(c.Notice, 10000, mark)) << "no notice";
  std::string shown = program.Visible().substr(mark);
  EXPECT_NE(shown.find(editor.size() <= 33 ? editor : editor.substr(0, 33)), std::string::npos) << "the editor is not named";
  program.Type("7");  // read once the notice has had its pause
  EXPECT_EQ(program.WaitForExit(15000), 0);
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
  EXPECT_FALSE(directory.Exists("ran"));
}

INSTANTIATE_TEST_SUITE_P(
    Editors, UnrunnableEditor,
    ::testing::Values(UnrunnableEditorCase{"Missing", "/nonexistent/vim", "Editeur Introuvable!..."},
                      UnrunnableEditorCase{"ABareNameInTheWorkDirectory", "planted", "Editeur Introuvable!..."},
                      UnrunnableEditorCase{"NotExecutable", "@/noexec", "Editeur Non Executable!..."},
                      UnrunnableEditorCase{"ADirectory", "/tmp", "Editeur Pas un Programme!..."}),
    [](const ::testing::TestParamInfo<UnrunnableEditorCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace faults
