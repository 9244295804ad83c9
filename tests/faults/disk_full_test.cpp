// A disk that fills (a file size limit set as a shell's ulimit -f sets it,
// SIGXFSZ left at its default: the program must take the short write as a
// full disk, not die of the signal) while the assembler's output is captured
// and while CONFIG.CFG is saved. The program stops with error 101 and the
// report on the restored terminal; the capture file holds exactly the start of
// what was printed and the assembler is not left running; CONFIG.CFG is as it
// was, with nothing left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Directory.Path.empty()); }

  void StartWithLimit(rlim_t bytes) {
    ASSERT_TRUE(Program.Start({Directory.Path, {}, bytes})) << Program.Problem;
    ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
    ASSERT_NE(Program.SettingsNow(), Program.SettingsBefore) << "the program did not take its terminal";
  }

  void ExpectDiskFullStop() {
    EXPECT_EQ(Program.WaitForExit(20000), 101);
    EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
    EXPECT_NE(Program.Visible().find("Runtime error 101 at "), std::string::npos) << "no run-time error report";
  }

  ScratchDirectory Directory;
  KorvanelOnPty Program;
};

TEST_F(FullDisk, WhileCapturingStopsTheAssemblerAndKeepsWhatWasWritten) {
  std::string output, captured;
  for (int i = 0; output.size() < 400000; ++i) {
    std::string line = "5" + std::to_string(i) + ": Unrecognized Mnemonic in a long line of messages";
    output += line + "\n";
    captured += line + "\r\n";
  }
  Directory.Write("CONFIG.CFG", StandardSettings());
  Directory.Write("messages.txt", output);
  // Still printing when the disk fills, so a capture that stops must stop it.
  Directory.WriteScript("AS11", "echo $$ > as.pid\nexec cat messages.txt\n");
  constexpr rlim_t Limit = 50000;  // room for the first 40000-byte buffer, not the second
  StartWithLimit(Limit);
  if (HasFatalFailure()) return;

  Program.Type("2");
  ExpectDiskFullStop();
  std::string errors = Directory.Read("ERROR.LST");
  EXPECT_GE(errors.size(), 40000u) << "the first full buffer did not reach the disk";
  EXPECT_LE(errors.size(), Limit);
  EXPECT_EQ(PrefixMismatch(errors, captured), "") << "the capture file is not the start of the output";
  pid_t assembler = PidInFile(Directory, "as.pid");
  EXPECT_GT(assembler, 0);
  EXPECT_TRUE(Eventually([&] { return ProcessGone(assembler); }, 3000)) << "the assembler was left running";
  KillIfRunning(assembler);
}

TEST_F(FullDisk, WhileSavingTheSettingsLeavesTheOldFileWhole) {
  // A long editor path makes the file larger than the room left on the disk.
  std::string editor = "/usr/local/bin/an-editor-with-a-long-name-for-this-test";
  std::string before = StandardSettings(editor, "AS11");
  Directory.Write("CONFIG.CFG", before);
  constexpr rlim_t Limit = 40;
  ASSERT_GT(before.size(), Limit);
  StartWithLimit(Limit);
  if (HasFatalFailure()) return;

  Program.Type("6");  // configuration menu
  ASSERT_TRUE(Program.WaitForText("Sauver", 5000)) << "no configuration menu";
  Program.Type("21");  // processor dialog: 6800, AS0
  Program.Type("5");   // save
  ExpectDiskFullStop();
  EXPECT_EQ(Directory.Read("CONFIG.CFG"), before);
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(Directory.Path))
    if (entry.path().filename() != "printer.out") entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"CONFIG.CFG"}) << "a file was left beside CONFIG.CFG";
}

}  // namespace
}  // namespace faults
