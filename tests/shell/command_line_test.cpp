// The real korvanel binary from a shell: --help and --version answer on
// standard output without a terminal or a CONFIG.CFG, other arguments get a
// one-line usage error with status 64; in a tmux pane, kill -TSTP gives the
// shell its terminal back and fg brings the whole picture back with the keys
// raw again (during an assembly the assembler stops and goes on with it); on a terminal without an alternate screen the end leaves the
// cleared screen, not the main menu.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/shell/main_screen.h"
#include "tests/support/polling.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string Binary = KORVANEL_BINARY_DIR "/korvanel";

// Runs korvanel with arguments in an empty directory, standard error dropped or kept.
RunResult RunWithArguments(const fs::path& directory, const std::string& arguments, bool keepErrors) {
  std::string line = Quote(Binary) + " " + arguments + (keepErrors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  return RunIn(directory, {"sh", "-c", line});
}

TEST(CommandLine, OptionsAnswerOnStandardOutputAndOtherArgumentsAreUsageErrors) {
  ScratchDir scratch;  // no CONFIG.CFG, and standard input is no terminal
  struct Case {
    const char* Arguments;
    int Status;
    const char* Output;  // on standard output
    const char* Errors;  // on standard error
  };
  const Case cases[] = {
      {"--version", 0, "korvanel 1.0 Beta\n", ""},
      {"--bogus", 64, "", "korvanel: argument inconnu '--bogus' (usage : korvanel [--help | --version])\n"},
      {"fichier.asm", 64, "", "korvanel: argument inconnu 'fichier.asm' (usage : korvanel [--help | --version])\n"},
      {"--version --help", 64, "", "korvanel: argument en trop '--help' (usage : korvanel [--help | --version])\n"},
      {"--help extra", 64, "", "korvanel: argument en trop 'extra' (usage : korvanel [--help | --version])\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Arguments);
    RunResult out = RunWithArguments(scratch.Path, c.Arguments, false);
    RunResult errors = RunWithArguments(scratch.Path, c.Arguments, true);
    EXPECT_EQ(out.Status, c.Status);
    EXPECT_EQ(out.Output, c.Output);
    EXPECT_EQ(errors.Output, c.Errors);
  }
  RunResult help = RunWithArguments(scratch.Path, "--help", false);
  EXPECT_EQ(help.Status, 0);
  for (const char* part : {"68xx", "CONFIG.CFG", "KORVANEL_COM1", "KORVANEL_COM2", "KORVANEL_LPT1", "KORVANEL_UPLOAD_DELAY", "man korvanel"})
    EXPECT_NE(help.Output.find(part), std::string::npos) << part << " missing from:\n" << help.Output;
  EXPECT_FALSE(fs::exists(scratch.Path / "CONFIG.CFG"));
}

pid_t ChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 10s) {
  return PollUntil(condition, limit, 50ms);
}

class InAShell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("tmux") || !OnPath("bash")) GTEST_SKIP() << "tmux or bash is not installed";
    WriteHostFile(Scratch.Path / "CONFIG.CFG", MainScreenConfig);
    RunResult started = Shell.Command({"new-session", "-d", "-s", "main", "-x", "80", "-y", "25", "-c",
                                       Scratch.Path.string(), "env PS1='[sh]' bash --norc --noprofile -i"});
    ASSERT_EQ(started.Status, 0) << started.Output;
    ASSERT_NE(Shell.WaitFor("[sh]").find("[sh]"), std::string::npos) << "no shell prompt";
  }
  // Starts the workbench from the shell's prompt and waits for its main menu;
  // Program is then its pid.
  void StartFromTheShell() {
    Shell.Type("LC_ALL=C.UTF-8 TERM=xterm-256color " + Quote(Binary));
    Shell.Keys({"Enter"});
    ASSERT_NE(Shell.WaitFor("Votre choix:").find("Votre choix:"), std::string::npos) << Shell.Screen();
    pid_t shell = static_cast<pid_t>(std::stol(Shell.Command({"display", "-p", "-t", "main", "#{pane_pid}"}).Output));
    Program = ChildOf(shell);
    ASSERT_GT(Program, 0);
  }

  ScratchDir Scratch;
  Tmux Shell{"korvanel-shell-" + std::to_string(getpid()), true};
  pid_t Program = 0;
};

TEST_F(InAShell, StopFromOutsideGivesTheShellItsTerminalAndFgRepaintsWithRawKeys) {
  ASSERT_NO_FATAL_FAILURE(StartFromTheShell());
  pid_t program = Program;

  ASSERT_EQ(kill(program, SIGTSTP), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessState(program) == 'T'; })) << "not stopped";
  EXPECT_EQ(Shell.WaitForGone("Votre choix:").find("Votre choix:"), std::string::npos) << "the picture stayed up";
  Shell.Type("echo pret");
  Shell.Keys({"Enter"});
  EXPECT_NE(Shell.WaitFor("pret\n").find("pret\n"), std::string::npos) << "the shell did not get its terminal";

  Shell.Type("fg");
  Shell.Keys({"Enter"});
  EXPECT_NE(Shell.WaitFor("Votre choix:").find("Votre choix:"), std::string::npos) << "no repaint after fg";
  Shell.Keys({"C-z"});  // a typed Ctrl-Z is a key, never a stop
  Shell.Type("4");
  EXPECT_NE(Shell.WaitFor("Quelle").find("Quelle"), std::string::npos) << Shell.Screen();
  EXPECT_NE(ProcessState(program), 'T');
  Shell.Type("NOUVEAU");
  Shell.Keys({"Enter"});  // CR: only a raw terminal ends the dialog with it
  EXPECT_NE(Shell.WaitFor("NOUVEAU").find("NOUVEAU"), std::string::npos);
  EXPECT_EQ(Shell.WaitForGone("Quelle").find("Quelle"), std::string::npos) << "Enter did not end the dialog";
  Shell.Type("7");
  EXPECT_TRUE(WaitUntil([&] { return kill(program, 0) != 0; })) << "still running after 7";
  Shell.Type("echo fin=$?");
  Shell.Keys({"Enter"});
  EXPECT_NE(Shell.WaitFor("fin=0").find("fin=0"), std::string::npos) << Shell.Screen();
}

TEST_F(InAShell, StopFromOutsideDuringAnAssemblyStopsTheAssemblerWithItAndFgResumesBoth) {
  WriteHostFile(Scratch.Path / "as11", "#!/bin/sh\necho debut\nwhile :; do sleep 0.1; done\n");
  fs::permissions(Scratch.Path / "as11", fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(StartFromTheShell());
  pid_t program = Program;
  Shell.Type("4PROG");
  Shell.Keys({"Enter"});
  Shell.Type("2");
  ASSERT_NE(Shell.WaitFor("Ctrl-C pour").find("Ctrl-C pour"), std::string::npos) << Shell.Screen();
  pid_t assembler = ChildOf(program);
  ASSERT_GT(assembler, 0);

  ASSERT_EQ(kill(program, SIGTSTP), 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessState(program) == 'T'; })) << "not stopped while the assembler runs";
  EXPECT_TRUE(WaitUntil([&] { return ProcessState(assembler) == 'T'; })) << "the assembler runs on without us";
  EXPECT_EQ(Shell.WaitForGone("Ctrl-C pour").find("Ctrl-C pour"), std::string::npos) << "the picture stayed up";

  Shell.Type("fg");
  Shell.Keys({"Enter"});
  EXPECT_NE(Shell.WaitFor("Ctrl-C pour").find("Ctrl-C pour"), std::string::npos) << "no repaint after fg";
  EXPECT_TRUE(WaitUntil([&] { return ProcessState(assembler) != 'T'; })) << "the assembler was not continued";
  Shell.Keys({"C-c"});
  EXPECT_NE(Shell.WaitFor("Arrete par Ctrl-C").find("Arrete par Ctrl-C"), std::string::npos) << Shell.Screen();
  Shell.Type("x7");
  EXPECT_TRUE(WaitUntil([&] { return kill(program, 0) != 0; })) << "still running after 7";
}

TEST_F(InAShell, WithoutAnAlternateScreenTheEndLeavesTheClearedScreen) {
  Shell.Type("LC_ALL=C.UTF-8 TERM=linux " + Quote(Binary) + "; echo fin=$?");
  Shell.Keys({"Enter"});
  ASSERT_NE(Shell.WaitFor("Votre choix:").find("Votre choix:"), std::string::npos) << Shell.Screen();
  Shell.Type("7");
  std::string screen = Shell.WaitFor("fin=0");
  EXPECT_NE(screen.find("fin=0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Votre choix:"), std::string::npos) << "the main screen stayed up:\n" << screen;
}

}  // namespace
