// The real korvanel on a pseudo-terminal (tmux, 80 by 25) in a scratch
// workspace like the demo's: name the work file, assemble with our own as11
// (a source with an error shows the assembler's message in the error window;
// the clean one makes prog.s19), print its listing to the printer file,
// upload it to the board simulator on COM1 at the workspace's 9600 bit/s,
// check that the board answered "done" on screen and holds the assembled
// bytes, then run it with G 2000 and see its greeting and count in the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/polling.h"
#include "tests/support/tmux.h"
#include "tests/tools/tool_support.h"

namespace {

using namespace tool_support;

using namespace std::chrono_literals;

bool WaitForFile(const fs::path& path) {
  return PollUntil([&] { return fs::exists(path); }, 15s, 100ms);
}

bool WaitForText(const fs::path& path, const std::string& text) {
  return PollUntil([&] { return ReadHostFile(path).find(text) != std::string::npos; }, 15s, 100ms);
}

// The text of one screen row (1-based), as tmux shows it.
std::string Row(const std::string& screen, int row) {
  std::istringstream lines(screen);
  std::string line;
  for (int i = 0; i < row && std::getline(lines, line); ++i) {}
  return line;
}

class WorkbenchTest : public ::testing::Test {
 protected:
  ScratchDir Workspace;
  BoardProcess Board;
  Tmux Terminal{"korvanel-e2e-" + std::to_string(getpid())};
  std::string Source;  // the example program

  void SetUp() override {
    ASSERT_TRUE(fs::exists(KORVANEL_BINARY_DIR "/as11")) << "build/as11 is built with the tests";
    ASSERT_TRUE(OnPath("tmux")) << "tmux is needed to run korvanel on a terminal (scripts/deps.sh installs it)";
    Source = ReadHostFile(KORVANEL_SOURCE_DIR "/examples/workspace/prog.asm");
    fs::copy_file(KORVANEL_SOURCE_DIR "/examples/workspace/CONFIG.CFG", Workspace / "CONFIG.CFG");
    ASSERT_TRUE(Board.Start({"--link", (Workspace / "ttyBOARD").string(),
                             "--dump", (Workspace / "memory.bin").string()}));
  }

  void StartKorvanel() {
    std::string command = "env PATH='" KORVANEL_BINARY_DIR "':\"$PATH\""
                          " KORVANEL_COM1='" + (Workspace / "ttyBOARD").string() + "'"
                          " KORVANEL_LPT1='" + (Workspace / "printer.out").string() + "'"
                          " '" KORVANEL_BINARY_DIR "/korvanel'; echo $? > exit.txt";
    RunResult started = Terminal.Command({"new-session", "-d", "-x", "80", "-y", "25", "-s", "main",
                                          "-c", Workspace.Path.string(), command});
    ASSERT_EQ(started.Status, 0) << started.Output;
  }
};

TEST_F(WorkbenchTest, AssemblesWithTheRealAssemblerAndUploadsToTheBoard) {
  int lines = static_cast<int>(std::count(Source.begin(), Source.end(), '\n'));
  WriteHostFile(Workspace / "prog.asm", Source + "        BOGUS\n");  // the last line: not an instruction
  StartKorvanel();
  ASSERT_NE(Terminal.WaitFor("Votre choix:").find("Votre choix:"), std::string::npos) << Terminal.Screen();

  Terminal.Keys({"4"});
  Terminal.WaitFor("Quelle est le nom du fichier de travail");
  Terminal.Type("prog");
  Terminal.Keys({"Enter"});
  std::string screen = Terminal.WaitForGone("Quelle est le nom du fichier de travail");
  EXPECT_NE(Row(screen, 21).find("prog"), std::string::npos) << screen;

  // A source with an error: the assembler's own message in the error window.
  Terminal.Keys({"2"});
  screen = Terminal.WaitFor("Appuie sur une touche");
  EXPECT_NE(screen.find("Liste des erreurs"), std::string::npos) << screen;
  EXPECT_NE(screen.find(std::to_string(lines + 1) + ": Unrecognized Mnemonic"), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists(Workspace / "prog.s19"));
  Terminal.Keys({"Space"});

  // The clean source: no window, just the tone, and prog.s19 is made.
  WriteHostFile(Workspace / "prog.asm", Source);
  Terminal.WaitForGone("Liste des erreurs");
  Terminal.Keys({"2"});
  ASSERT_TRUE(WaitForFile(Workspace / "prog.s19")) << Terminal.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screen = Terminal.Screen();
  EXPECT_EQ(screen.find("Liste des erreurs"), std::string::npos) << screen;
  EXPECT_EQ(fs::file_size(Workspace / "ERROR.LST"), 0u);

  // The listing goes to the printer in the assembler's columns.
  Terminal.Keys({"5"});
  EXPECT_TRUE(WaitForText(Workspace / "printer.out",
                          "0016 2009 b7 10 04           LOOP    STAA    PORTB"))
      << ReadHostFile(Workspace / "printer.out");
  EXPECT_TRUE(WaitForText(Workspace / "printer.out", "PORTB      1004 *0006 0016"));
  Terminal.WaitFor("Votre choix:");

  // The terminal: the board greets; LOAD T, then Esc 1 sends the work file.
  Terminal.Keys({"3"});
  EXPECT_NE(Terminal.WaitFor("Board monitor").find("Board monitor"), std::string::npos) << Terminal.Screen();
  Terminal.Type("LOAD T");
  Terminal.Keys({"Enter"});
  Terminal.WaitFor("LOAD T");
  Terminal.Keys({"Escape"});
  Terminal.WaitFor("Menu de communication");
  Terminal.Keys({"1"});
  screen = Terminal.WaitFor("done");
  EXPECT_NE(screen.find("done"), std::string::npos) << screen;

  SRecordImage image = ReadSRecords(ReadHostFile(Workspace / "prog.s19"));
  ASSERT_TRUE(image.Sound);
  ASSERT_FALSE(image.Bytes.empty());
  std::string memory = ReadHostFile(Workspace / "memory.bin");
  ASSERT_EQ(memory.size(), 65536u);
  for (const auto& [address, byte] : image.Bytes)
    ASSERT_EQ(static_cast<uint8_t>(memory[address]), byte) << "the board's memory differs from prog.s19 at " << address;
  EXPECT_EQ(static_cast<uint8_t>(memory[0x3000]), 0xFF) << "nothing beyond the program was stored";

  // The program runs and talks over the SCI: its greeting, its count, then SWI.
  Terminal.Keys({"Escape"});
  Terminal.WaitFor("Menu de communication");
  Terminal.Keys({"3"});
  Terminal.WaitFor("Fichier de travail");
  Terminal.Keys({"3"});
  Terminal.WaitFor("> ");
  Terminal.Type("G 2000");
  Terminal.Keys({"Enter"});
  screen = Terminal.WaitFor("SWI at");
  EXPECT_NE(screen.find("Bonjour, ici le 68HC11 de Korvanel!"), std::string::npos) << screen;
  EXPECT_NE(screen.find("0 1 2 3 4 5 6 7 8 9"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Fini."), std::string::npos) << screen;

  Terminal.Keys({"Escape"});
  Terminal.WaitFor("Menu de communication");
  Terminal.Keys({"3"});
  Terminal.WaitFor("Fichier de travail");
  Terminal.Keys({"7"});
  ASSERT_TRUE(WaitForText(Workspace / "exit.txt", "\n"));  // the shell has written the whole status
  EXPECT_EQ(ReadHostFile(Workspace / "exit.txt"), "0\n");
}

}  // namespace
