// build/as11 as Korvanel and a user run it: the freeware command line, the
// .s19 beside the first source only without errors (a stale one removed),
// and the error count as the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "crossasm/hc11.h"
#include "tests/crossasm/harness.h"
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

// The program writes its listing as it goes: a listing of several hundred
// kilobytes, read from a file or from a FIFO, comes out whole and in order,
// as the engine gives it in memory.
TEST_F(As11Program, ALongListingComesOutWholeAndInOrder) {
  std::string source = " org $8000\n";
  for (int i = 0; i < 6000; ++i) {
    std::string n = std::to_string(i);
    source += "L" + n + " ldaa #" + std::to_string(i % 256) + "\tcomment " + n + "\n";
    source += i % 3 ? " bne L" + n + "\n" : " brclr 5,x,#$80,L" + n + "\n";
  }
  crossasm::Options options;
  options.Listing = options.SymbolTable = options.CrossReference = true;
  crossasm_test::Assembled want = crossasm_test::AssembleSource(crossasm::Hc11Family(), source, options);
  ASSERT_EQ(want.Errors, 0) << want.Output.substr(0, 200);
  ASSERT_GT(want.Output.size(), 300000u);
  WriteHostFile(Dir / "big.asm", source);
  ASSERT_EQ(mkfifo((Dir / "pipe.asm").c_str(), 0600), 0);
  struct Case {
    std::string Command;
    std::string Records;
  };
  const Case cases[] = {
      {Quote(kAs11) + " big.asm - l s cre", "big.s19"},
      {"cat big.asm > pipe.asm & exec " + Quote(kAs11) + " pipe.asm - l s cre", "pipe.s19"},
  };
  for (const Case& test : cases) {
    RunResult run = RunIn(Dir.Path, {"sh", "-c", test.Command});
    EXPECT_EQ(run.Status, 0) << test.Command;
    EXPECT_TRUE(run.Output == want.Output) << test.Command << ": " << run.Output.size() << " bytes, not "
                                           << want.Output.size();
    EXPECT_EQ(ReadHostFile(Dir / test.Records), want.Records) << test.Command;
  }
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

// cmake --install puts the six assemblers beside korvanel, and they run from there.
TEST_F(As11Program, InstallPutsTheSixAssemblersBesideKorvanel) {
  RunResult install = RunIn(Dir.Path, {KORVANEL_CMAKE, "--install", KORVANEL_BINARY_DIR, "--prefix",
                                       (Dir / "prefix").string()});
  ASSERT_EQ(install.Status, 0) << install.Output;
  fs::path bin = Dir / "prefix" / "bin";
  for (const char* program : {"korvanel", "as0", "as1", "as4", "as5", "as9", "as11"})
    EXPECT_EQ(access((bin / program).c_str(), X_OK), 0) << program << " is not installed in " << bin;
  WriteHostFile(Dir / "prog.asm", " org $2000\n nop\n");
  RunResult run = RunIn(Dir.Path, {(bin / "as11").string(), "prog.asm"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(ReadHostFile(Dir / "prog.s19"), "S104200001DA\r\nS9030000FC\r\n");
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
