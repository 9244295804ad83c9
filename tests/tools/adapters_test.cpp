// The assembler adapters with the assemblers packaged here: a clean source
// gives <name>.s19 with the expected bytes in sound S1 records and an S9, an
// error gives the assembler's message as "NN: text", the error count as exit
// status and no .s19 (a stale one removed). A family whose assembler is not
// installed is skipped, saying which package it needs.
#include <gtest/gtest.h>

#include "tests/tools/tool_support.h"

namespace {

using namespace tool_support;

const std::string AdapterDir = KORVANEL_SOURCE_DIR "/tools/adapters/";

struct Family {
  const char* Adapter;
  const char* Tool;     // the packaged program it runs
  const char* Package;  // where that program comes from
  std::string Clean;    // a small program in Motorola syntax
  int Origin;
  std::vector<uint8_t> Expected;  // its bytes from Origin on
  std::string Broken;   // an unknown mnemonic on line 3
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.Adapter; }

const std::vector<Family>& Families() {
  static const std::vector<Family> families{
      {"as11", "m68hc11-as", "binutils-m68hc1x",
       "* counts\n        ORG     $2000\nSTART   LDAA    #$10    load\n        STAA    $1004\n"
       "        INCA            next\n        BRA     START\n        FCC     \"hi\"\n        FDB     START\n        END\n",
       0x2000, {0x86, 0x10, 0xB7, 0x10, 0x04, 0x4C, 0x20, 0xF8, 0x68, 0x69, 0x20, 0x00},
       " ORG $2000\n NOP\n BOGUS 1\n"},
  };
  return families;
}

class AdapterTest : public ::testing::TestWithParam<Family> {
 protected:
  ScratchDir Dir;
  void SetUp() override {
    if (!OnPath(GetParam().Tool))
      GTEST_SKIP() << GetParam().Tool << " is not installed (Debian package " << GetParam().Package << ")";
  }
  RunResult Assemble(const std::string& source, std::vector<std::string> options = {}) {
    WriteHostFile(Dir / "prog.asm", source);
    std::vector<std::string> argv{AdapterDir + GetParam().Adapter, "prog.asm"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunIn(Dir.Path, argv);
  }
};

TEST_P(AdapterTest, CleanSourceWritesSoundS1RecordsEndingInS9) {
  const Family& f = GetParam();
  RunResult run = Assemble(f.Clean);
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(run.Output, "");
  ASSERT_TRUE(fs::exists(Dir / "prog.s19")) << run.Output;
  SRecordImage image = ReadSRecords(ReadHostFile(Dir / "prog.s19"));
  EXPECT_TRUE(image.Sound);
  ASSERT_FALSE(image.Types.empty());
  EXPECT_EQ(image.Types.back(), '9');
  EXPECT_EQ(image.Types.find_first_not_of("019"), std::string::npos) << image.Types;
  EXPECT_LE(image.LongestDataRecord, 32);
  std::map<int, uint8_t> expected;
  for (size_t i = 0; i < f.Expected.size(); ++i) expected[f.Origin + static_cast<int>(i)] = f.Expected[i];
  EXPECT_EQ(image.Bytes, expected);
}

TEST_P(AdapterTest, ErrorPrintsTheMessageWithItsLineAndLeavesNoObjectFile) {
  WriteHostFile(Dir / "prog.s19", "S9030000FC\n");  // left by an earlier, good run
  RunResult run = Assemble(GetParam().Broken);
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(run.Output.rfind("3: ", 0), 0u) << run.Output;
  EXPECT_GT(run.Output.find('\n'), 3u) << "the message itself follows the line number: " << run.Output;
  EXPECT_FALSE(fs::exists(Dir / "prog.s19"));
}

TEST_P(AdapterTest, ListingOptionPrintsLineAddressBytesAndTheLineAsWritten) {
  const Family& f = GetParam();
  RunResult run = Assemble(f.Clean, {"-L", "CRE"});  // options are case-insensitive
  EXPECT_EQ(run.Status, 0) << run.Output;
  char first[64];
  std::snprintf(first, sizeof first, "0003 %04X %02X %02X", f.Origin, f.Expected[0], f.Expected[1]);
  EXPECT_NE(run.Output.find(first), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("START   L"), std::string::npos) << "the source line as written:\n" << run.Output;
  EXPECT_NE(run.Output.find("\fCross reference"), std::string::npos) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(Families, AdapterTest, ::testing::ValuesIn(Families()),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.Adapter); });

class As11Test : public ::testing::Test {
 protected:
  ScratchDir Dir;
  void SetUp() override {
    if (!OnPath("m68hc11-as")) GTEST_SKIP() << "m68hc11-as is not installed (Debian package binutils-m68hc1x)";
  }
  RunResult Assemble(const std::string& name, const std::string& source) {
    WriteHostFile(Dir / name, source);
    return RunIn(Dir.Path, {AdapterDir + "as11", name});
  }
};

TEST_F(As11Test, AssemblesTheExampleWorkspaceProgram) {
  fs::copy_file(KORVANEL_SOURCE_DIR "/examples/workspace/prog.asm", Dir / "prog.asm");
  RunResult run = RunIn(Dir.Path, {AdapterDir + "as11", "prog.asm"});
  ASSERT_EQ(run.Status, 0) << run.Output;
  SRecordImage image = ReadSRecords(ReadHostFile(Dir / "prog.s19"));
  EXPECT_TRUE(image.Sound);
  ASSERT_TRUE(image.Bytes.count(0x2000));
  EXPECT_EQ(image.Bytes[0x2000], 0x8E);  // LDS #$01FF starts the program
  EXPECT_EQ(image.Bytes[0x2001], 0x01);
  EXPECT_EQ(image.Bytes[0x2002], 0xFF);
}

struct Case {
  const char* Name;
  std::string Source;
  std::map<int, uint8_t> Bytes;
};

// Motorola syntax as GNU as does not read it; each case once went wrong.
TEST_F(As11Test, TranslatesMotorolaSyntaxIntoTheRightBytes) {
  const std::vector<Case> cases{
      {"odd-length data is not padded", " ORG $2000\n FCB 1\n NOP\n FCC /abc/\n RTS\n",
       {{0x2000, 0x01}, {0x2001, 0x01}, {0x2002, 0x61}, {0x2003, 0x62}, {0x2004, 0x63}, {0x2005, 0x39}}},
      {"each ORG places its part", " ORG $2000\n NOP\n ORG $FFFE\n FDB $2000\n",
       {{0x2000, 0x01}, {0xFFFE, 0x20}, {0xFFFF, 0x00}}},
      {"bit operands written apart", "FLAGS EQU $20\n ORG $2000\nL BSET 0,X $01\n BRSET FLAGS $80 L\n",
       {{0x2000, 0x1C}, {0x2001, 0x00}, {0x2002, 0x01},
        {0x2003, 0x12}, {0x2004, 0x20}, {0x2005, 0x80}, {0x2006, 0xF9}}},
      {"location counter and number bases", " ORG $2000\n BRA *\n FCB %101,@17,10,'A\n",
       {{0x2000, 0x20}, {0x2001, 0xFE}, {0x2002, 0x05}, {0x2003, 0x0F}, {0x2004, 0x0A}, {0x2005, 0x41}}},
      {"comments after the mnemonic and the operand", " ORG $2000\nTOP INCA count up\n LDX #TOP the start\n",
       {{0x2000, 0x4C}, {0x2001, 0xCE}, {0x2002, 0x20}, {0x2003, 0x00}}},
      {"CR LF line ends", " ORG $2000\r\n NOP\r\n", {{0x2000, 0x01}}},
  };
  for (const Case& c : cases) {
    RunResult run = Assemble("case.asm", c.Source);
    EXPECT_EQ(run.Status, 0) << c.Name << ":\n" << run.Output;
    EXPECT_EQ(ReadSRecords(ReadHostFile(Dir / "case.s19")).Bytes, c.Bytes) << c.Name;
  }
}

TEST_F(As11Test, CountsEveryErrorAndNamesUndefinedSymbols) {
  RunResult run = Assemble("prog.asm", " ORG $2000\n NOP\n BOGUS\n LDAA #$1234\n");
  EXPECT_EQ(run.Status, 2) << run.Output;
  EXPECT_NE(run.Output.find("\n4: "), std::string::npos) << run.Output;

  run = Assemble("prog.asm", " ORG $2000\n JSR NOWHERE\n");
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_EQ(run.Output, "2: Undefined symbol NOWHERE\n");

  run = Assemble("prog.asm", " ORG START\n NOP\n");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "1: ORG needs a plain number here\n");
}

TEST_F(As11Test, NamesTheObjectAfterTheSourceCutAtItsFirstDotAndDropsOtherSpellings) {
  WriteHostFile(Dir / "DEMO.S19", "S9030000FC\n");  // an old one in another case would be found first
  RunResult run = Assemble("DEMO.v2.asm", " ORG $2000\n NOP\n");
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(fs::exists(Dir / "DEMO.s19"));
  EXPECT_FALSE(fs::exists(Dir / "DEMO.S19"));
}

TEST_F(As11Test, SeveralFilesAssembleAsOneProgramAndMessagesNameTheFile) {
  WriteHostFile(Dir / "two.asm", "TWO NOP\n BOGUS\n");
  WriteHostFile(Dir / "one.asm", " ORG $2000\n JMP TWO\n");
  RunResult run = RunIn(Dir.Path, {AdapterDir + "as11", "one.asm", "two.asm"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output.rfind("two.asm,2: ", 0), 0u) << run.Output;

  WriteHostFile(Dir / "two.asm", "TWO NOP\n");
  run = RunIn(Dir.Path, {AdapterDir + "as11", "one.asm", "two.asm"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  std::map<int, uint8_t> expected{{0x2000, 0x7E}, {0x2001, 0x20}, {0x2002, 0x03}, {0x2003, 0x01}};
  EXPECT_EQ(ReadSRecords(ReadHostFile(Dir / "one.s19")).Bytes, expected);
}

TEST(UnpackagedFamilies, SayInOneLineThatNoAssemblerIsInstalled) {
  ScratchDir dir;
  WriteHostFile(dir / "prog.asm", " NOP\n");
  WriteHostFile(dir / "prog.s19", "S9030000FC\n");
  RunResult run = RunIn(dir.Path, {AdapterDir + "as4", "prog.asm"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "as4: no 6804 assembler on this system\n");
  EXPECT_FALSE(fs::exists(dir / "prog.s19")) << "a stale object would be uploaded";
}

}  // namespace
