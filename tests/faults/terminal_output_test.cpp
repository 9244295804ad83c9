// What reaches the user's terminal, read in the bytes the program writes to
// it: cursor shapes in order with their frames and the terminal's own cursor
// style at the end; no hang when a frame is far larger than a pipe's page; the upload window while the board does not read; a long paste
// in the terminal reaching the board whole; the modes an
// editor left on reset; terminal replies taken for no key; a terminal that
// cannot show the picture refused with the message on standard error.
#include <dirent.h>
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

constexpr char BlockCursor[] = "\x1b[2 q";      // DECSCUSR 2 (xterm's Ss with 2; also its Se)
constexpr char UnderlineCursor[] = "\x1b[4 q";  // DECSCUSR 4
constexpr char NormalScreen[] = "\x1b[?1049l";

class TerminalOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Directory.Path.empty());
    Directory.Write("CONFIG.CFG", StandardSettings(Directory.File("editor")));
  }
  // Waits until the raw output after from holds bytes.
  bool WaitForBytes(const std::string& bytes, size_t from, int timeoutMs = 5000) {
    return Eventually([&] { return Program.Raw().find(bytes, from) != std::string::npos; }, timeoutMs);
  }
  void QuitFromMainMenu() {
    ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
    Program.Type("7");
    EXPECT_EQ(Program.WaitForExit(10000), 0);
    EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
  }
  ScratchDirectory Directory;
  KorvanelOnPty Program;
};

TEST_F(TerminalOutput, CursorShapesGoOutWithTheirFrameAndTheTerminalStyleComesBackAtTheEnd) {
  ASSERT_TRUE(Program.Start({Directory.Path, {}})) << Program.Problem;
  ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  size_t mark = Program.Mark();
  Program.Type("4");
  ASSERT_TRUE(Program.WaitForText("Quelle", 5000, mark)) << "no work file dialog";
  size_t before = Program.Raw().size();
  Program.Type("\x1b[2~");  // Ins: insert mode shows the block cursor
  EXPECT_TRUE(WaitForBytes(BlockCursor, before)) << "the block cursor did not reach the terminal while running";
  before = Program.Raw().size();
  Program.Type("\x1b[2~");  // Ins again: overwrite shows the underline
  EXPECT_TRUE(WaitForBytes(UnderlineCursor, before)) << "the underline did not reach the terminal while running";
  mark = Program.Mark();
  Program.Type("PROG\r");
  ASSERT_TRUE(Program.WaitForText("Assembler", 5000, mark)) << "the dialog did not end";
  QuitFromMainMenu();
  std::string raw = Program.Raw();
  size_t back = raw.rfind(NormalScreen);
  ASSERT_NE(back, std::string::npos);
  EXPECT_NE(raw.find(BlockCursor, back), std::string::npos) << "no reset of the cursor style (Se) at the end";
}

// Each pipe the program holds shrunk to one page.
int ShrinkPipes(pid_t pid) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  int shrunk = 0;
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    std::string path = fds + "/" + entry->d_name;
    char target[64] = {};
    if (readlink(path.c_str(), target, sizeof target - 1) <= 0 || std::string(target).rfind("pipe:", 0) != 0) continue;
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) continue;
    if (fcntl(fd, F_SETPIPE_SZ, 4096) >= 0) ++shrunk;
    close(fd);
  }
  closedir(dir);
  return shrunk;
}

TEST_F(TerminalOutput, AFrameLargerThanAPipePageNeverBlocksTheProgram) {
  // No back-colour erase: ncurses clears with spaces, so a big window's repaint is large.
  ASSERT_TRUE(Program.Start({Directory.Path, {"TERM=screen-256color"}})) << Program.Problem;
  ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  ShrinkPipes(Program.Pid);  // should any pipe stand between the frames and the terminal
  size_t mark = Program.Mark();
  Program.Resize(400, 150);
  ASSERT_TRUE(Program.WaitForText("choix:", 10000, mark)) << "the repaint after the resize never came";
  mark = Program.Mark();
  Program.Resize(160, 50);
  ASSERT_TRUE(Program.WaitForText("choix:", 10000, mark)) << "the second repaint never came";
  QuitFromMainMenu();
}

std::string SlowS19() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "S113" + std::string(36, '0') + "EC\r\n";
  return text + "S9030000FC\r\n";
}

TEST_F(TerminalOutput, TheUploadWindowShowsWhileTheBoardDoesNotRead) {
  Directory.Write("PROG.S19", SlowS19());
  PullableBoard board(Directory.File("com1"));
  ASSERT_TRUE(board.Ok());
  ASSERT_TRUE(Program.Start({Directory.Path, {"KORVANEL_COM1=" + Directory.File("com1")}})) << Program.Problem;
  ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  size_t mark = Program.Mark();
  Program.Type("4");
  ASSERT_TRUE(Program.WaitForText("Quelle", 5000, mark)) << "no work file dialog";
  Program.Type("PROG\r3");
  ASSERT_TRUE(TerminalIsUp(Program, board, 'x', 10000)) << "the terminal does not reach the board";
  board.HoldReading(true);
  mark = Program.Mark();
  Program.TypeEsc();
  ASSERT_TRUE(Program.WaitForText("communication", 5000, mark)) << "no communication menu";
  mark = Program.Mark();
  Program.Type("1");
  EXPECT_TRUE(Program.WaitForText("Je Transfere le Fichier", 5000, mark)) << "the upload window never showed";
  kill(Program.Pid, SIGTERM);
  EXPECT_EQ(Program.WaitForExit(10000), 255);
  EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
}

// Type-ahead is bounded only by what is read from the terminal at a time: a
// paste far beyond any key buffer reaches the board whole and in order.
TEST_F(TerminalOutput, ALongPasteInTheTerminalReachesTheBoardWhole) {
  PullableBoard board(Directory.File("com1"));
  ASSERT_TRUE(board.Ok());
  ASSERT_TRUE(Program.Start({Directory.Path, {"KORVANEL_COM1=" + Directory.File("com1")}})) << Program.Problem;
  ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  Program.Type("3");
  ASSERT_TRUE(TerminalIsUp(Program, board, 'x', 10000)) << "the terminal does not reach the board";
  board.ForgetReceived();
  std::string paste;
  for (int i = 0; i < 20000; ++i) paste += i % 61 == 60 ? '\r' : static_cast<char>('!' + i % 90);
  Program.Type(paste);
  EXPECT_TRUE(Eventually([&] { return board.Received().size() >= paste.size(); }, 30000))
      << "received " << board.Received().size() << " of " << paste.size();
  EXPECT_EQ(board.Received(), paste);
  Program.TypeEsc();
  size_t mark = Program.Mark();
  Program.Type("3");
  ASSERT_TRUE(Program.WaitForText("choix:", 10000, mark)) << "the terminal did not end";
  Program.Type("7");
  EXPECT_EQ(Program.WaitForExit(10000), 0);
}

TEST_F(TerminalOutput, ModesAnEditorLeftOnAreResetWhenTheTerminalIsTakenBackAndAtTheEnd) {
  // Mouse reports (two encodings), no line wrap, bracketed paste, application cursor keys and keypad.
  const std::string leftOn = "\x1b[?1000h\x1b[?1006h\x1b[?7l\x1b[?2004h\x1b[?1h\x1b=";
  Directory.WriteScript("editor", "printf '" + std::string("\\033[?1000h\\033[?1006h\\033[?7l\\033[?2004h\\033[?1h\\033=") +
                                      "'\n");
  ASSERT_TRUE(Program.Start({Directory.Path, {}})) << Program.Problem;
  ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  size_t mark = Program.Mark();
  Program.Type("1");
  ASSERT_TRUE(WaitForBytes(leftOn, 0, 10000)) << "the editor did not run";
  ASSERT_TRUE(Program.WaitForText("choix:", 10000, mark)) << "the main screen is not drawn again";
  QuitFromMainMenu();
  std::string raw = Program.Raw();
  size_t editor = raw.find(leftOn);
  size_t end = raw.rfind(NormalScreen);
  ASSERT_NE(end, std::string::npos);
  ASSERT_LT(editor, end);
  for (const char* reset : {"\x1b[?1000l", "\x1b[?1006l", "\x1b[?7h", "\x1b[?2004l", "\x1b[?1l\x1b>"}) {
    SCOPED_TRACE(reset + 1);
    size_t taken = raw.find(reset, editor + leftOn.size());
    EXPECT_LT(taken, end) << "not reset when the terminal was taken back";
    EXPECT_NE(raw.find(reset, end), std::string::npos) << "not reset at the end";
  }
}

TEST_F(TerminalOutput, ALateColourReplyAtTheMainMenuIsNoKey) {
  Directory.WriteScript("editor", "touch edited\n");
  ASSERT_TRUE(Program.Start({Directory.Path, {}})) << Program.Problem;
  ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  Program.Type("\x1b]11;rgb:1111/1111/1111\x1b\\");
  Program.Type("\x1bP1$r0m\x1b\\");
  SleepMs(300);
  QuitFromMainMenu();
  EXPECT_FALSE(Directory.Exists("edited")) << "the reply's digits chose a menu entry";
}

struct RefusedTerminal {
  const char* Name;
  const char* Term;
};

void PrintTo(const RefusedTerminal& c, std::ostream* out) { *out << c.Name; }

class UnusableTerminal : public ::testing::TestWithParam<RefusedTerminal> {};

TEST_P(UnusableTerminal, IsRefusedWithTheMessageOnStandardError) {
  ScratchDirectory directory;
  ASSERT_FALSE(directory.Path.empty());
  directory.Write("CONFIG.CFG", StandardSettings());
  KorvanelOnPty program;
  KorvanelOnPty::Options options{directory.Path, {std::string("TERM=") + GetParam().Term}};
  options.ErrorFile = directory.File("stderr.txt");
  ASSERT_TRUE(program.Start(options)) << program.Problem;
  EXPECT_EQ(program.WaitForExit(10000), 1);
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
  EXPECT_EQ(directory.Read("stderr.txt"), "korvanel: ce terminal ne peut pas etre utilise\n");
  EXPECT_EQ(program.Raw(), "") << "something was drawn on a terminal that was refused";
}

INSTANTIATE_TEST_SUITE_P(Terms, UnusableTerminal,
                         ::testing::Values(RefusedTerminal{"Dumb", "dumb"},
                                           RefusedTerminal{"Unknown", "no-such-terminal"}),
                         [](const ::testing::TestParamInfo<RefusedTerminal>& info) { return info.param.Name; });

}  // namespace
}  // namespace faults
