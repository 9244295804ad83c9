// build/as11 as Korvanel and a user run it: the freeware command line, the
// .s19 beside the first source only without errors (a stale one removed),
// and the error count as the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string kAs11 = std::string(KORVANEL_BINARY_DIR) + "/as11";

class As11Program : public ::testing::Test {
 protected:
  ScratchDir Dir;
};

TEST_F(As11Program, WritesTheRecordsUnderTheFirstSourcesName) {
  WriteHostFile(Dir / "PROG.ASM", " org $100\nstart nop\n jmp part\n");
  WriteHostFile(Dir / "part.asm", "part bra start\n");
  RunResult run = RunIn(Dir.Path, {kAs11, "PROG.ASM", "part.asm", "-", "L", "CRE"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("0003 0101 7e 01 04            jmp part\n"), std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("\fpart       0104 *0004 0003 \n"), std::string::npos) << run.Output;
  // Each file starts a record of its own.
  EXPECT_EQ(ReadHostFile(Dir / "PROG.s19"),
            "S1070100017E010473\r\nS105010420FADB\r\nS9030000FC\r\n");
  EXPECT_FALSE(fs::exists(Dir / "part.s19"));
}

TEST_F(As11Program, AnyErrorLeavesNoRecordsAndRemovesAStaleOne) {
  WriteHostFile(Dir / "prog.asm", " nop\n ldaa nowhere\n");
  WriteHostFile(Dir / "PROG.S19", "S9030000FC\r\n");
  WriteHostFile(Dir / "prog.s19", "S9030000FC\r\n");
  RunResult run = RunIn(Dir.Path, {kAs11, "prog.asm"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "2: symbol Undefined on pass 2\n");
  EXPECT_FALSE(fs::exists(Dir / "PROG.S19"));
  EXPECT_FALSE(fs::exists(Dir / "prog.s19"));
}

TEST_F(As11Program, NamesTheRecordsAfterTheSourceCutAtItsFirstDotAndDropsOtherSpellings) {
  WriteHostFile(Dir / "DEMO.S19", "S9030000FC\r\n");  // another spelling would be found first
  WriteHostFile(Dir / "DEMO.v2.asm", " org $2000\n nop\n");
  RunResult run = RunIn(Dir.Path, {kAs11, "DEMO.v2.asm"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(ReadHostFile(Dir / "DEMO.s19"), "S104200001DA\r\nS9030000FC\r\n");
  EXPECT_FALSE(fs::exists(Dir / "DEMO.S19"));
}

TEST_F(As11Program, ExitStatusIsTheErrorCountUpTo255) {
  struct Case {
    int Errors;
    int ExitCode;
  };
  for (Case test : {Case{0, 0}, Case{2, 2}, Case{255, 255}, Case{300, 255}}) {
    std::string source = " nop\n";
    for (int i = 0; i < test.Errors; ++i) source += " bogus\n";
    WriteHostFile(Dir / "count.asm", source);
    EXPECT_EQ(RunIn(Dir.Path, {kAs11, "count.asm"}).Status, test.ExitCode) << test.Errors;
  }
}

TEST_F(As11Program, SeveralFilesNameTheFileInMessages) {
  WriteHostFile(Dir / "one.asm", "one nop\n");
  WriteHostFile(Dir / "two.asm", " nop\n xyz\n");
  RunResult run = RunIn(Dir.Path, {kAs11, "one.asm", "two.asm"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "two.asm,3: Unrecognized Mnemonic\n");
}

TEST_F(As11Program, MissingSourceAndNoArguments) {
  WriteHostFile(Dir / "absent.s19", "S9030000FC\r\n");
  RunResult run = RunIn(Dir.Path, {kAs11, "absent.asm"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "as11: can't open absent.asm\n");
  EXPECT_FALSE(fs::exists(Dir / "absent.s19")) << "a stale object would be uploaded";
  fs::create_directory(Dir / "folder");
  run = RunIn(Dir.Path, {kAs11, "folder"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "as11: can't open folder\n");
  EXPECT_FALSE(fs::exists(Dir / "folder.s19"));
  run = RunIn(Dir.Path, {kAs11});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Output.find("Usage: as11"), std::string::npos);
}

}  // namespace
