// The assembler adapters with the assemblers packaged here: a clean source
// gives <name>.s19 with the expected bytes in sound S1 records and an S9, an
// error gives the assembler's message as "NN: text", the error count as exit
// status and no .s19 (a stale one removed). A family whose assembler is not
// installed is skipped, saying which package it needs. (as11 is our own
// assembler now: tests/crossasm.)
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
      {"as5", "dasm", "dasm",
       "* counts\n        ORG     $0080\nSTART   LDA     #$10    load\n        STA     $01\n"
       "        INCA            next\n        BRA     START\n        FCC     \"hi\"\n        FDB     START\n        END\n",
       0x0080, {0xA6, 0x10, 0xB7, 0x01, 0x4C, 0x20, 0xF9, 0x68, 0x69, 0x00, 0x80},
       " ORG $0080\n NOP\n BOGUS 1\n"},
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
