// Whole 6809 programs through the assembler against golden files: a small
// monitor (direct-page variables, PCR tables, pushes and pulls, a vector at
// $FFFE), arithmetic routines on stack frames and the second and third opcode
// pages, and a program of forward references, data tables and RMB gaps whose
// listing, with cycles, symbols and cross reference, is compared whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crossasm/m6809.h"
#include "tests/crossasm/harness.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace {

using crossasm::M6809Family;
using crossasm_test::Assembled;
using crossasm_test::AssembleSource;

std::string ReadGolden(const std::string& name) {
  std::ifstream file(std::string(KORVANEL_SOURCE_DIR) + "/tests/crossasm/m6809/" + name,
                     std::ios::binary);
  EXPECT_TRUE(file) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(M6809Programs, AssembleIntoTheirGoldenRecords) {
  for (std::string name : {"monitor", "math", "tables"}) {
    SCOPED_TRACE(name);
    Assembled assembled = AssembleSource(M6809Family(), ReadGolden(name + ".asm"));
    EXPECT_EQ(assembled.Errors, 0) << assembled.Output;
    EXPECT_EQ(assembled.Records, ReadGolden(name + ".s19"));
  }
}

TEST(M6809Programs, ListingWithCyclesSymbolsAndCrossReference) {
  Assembled assembled = AssembleSource(
      M6809Family(), ReadGolden("tables.asm"),
      {.Listing = true, .Cycles = true, .CrossReference = true, .SymbolTable = true});
  EXPECT_EQ(assembled.Output, ReadGolden("tables.lst"));
}

TEST(M6809Programs, RmbLeavesAGapInTheRecords) {
  // LBRA DONE ends at $2027; TABLE follows the 16 reserved bytes at $2038.
  Assembled assembled = AssembleSource(M6809Family(), ReadGolden("tables.asm"));
  EXPECT_EQ(assembled.Image.count(0x2027), 1u);
  for (int address = 0x2028; address < 0x2038; ++address)
    EXPECT_EQ(assembled.Image.count(address), 0u) << address;
  EXPECT_EQ(assembled.Image.at(0x2038), 0x01);
  EXPECT_NE(assembled.Records.find("\r\nS1232038"), std::string::npos);
}

TEST(M6809Programs, MonitorsResetVectorAndDirectPageVariables) {
  Assembled assembled = AssembleSource(M6809Family(), ReadGolden("monitor.asm"));
  EXPECT_EQ(assembled.Image.at(0xFFFE), 0xE0);
  EXPECT_EQ(assembled.Image.at(0xFFFF), 0x00);
  // STA <CMDCH at $E01E: direct page, address 0.
  EXPECT_EQ(assembled.Image.at(0xE01E), 0x97);
  EXPECT_EQ(assembled.Image.at(0xE01F), 0x00);
  // Nothing from the RMB variables at $0000-$005F reaches the records.
  EXPECT_EQ(assembled.Image.lower_bound(0x0000)->first, 0xE000);
}

TEST(As9Program, AssemblesAsAUserRunsIt) {
  const std::string as9 = std::string(KORVANEL_BINARY_DIR) + "/as9";
  ScratchDir dir;
  WriteHostFile(dir / "LOOP.ASM", " org $4000\nloop leax -1,x\n bne loop\n");
  RunResult run = RunIn(dir.Path, {as9, "LOOP.ASM", "-", "l", "c"});
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("0002 4000 30 1f              [ 5 ] loop leax -1,x\n"),
            std::string::npos) << run.Output;
  EXPECT_EQ(ReadHostFile(dir / "LOOP.s19"), "S1074000301F26FC47\r\nS9030000FC\r\n");

  WriteHostFile(dir / "LOOP.ASM", " org $4000\n pshs w\n");
  run = RunIn(dir.Path, {as9, "LOOP.ASM"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "2: Illegal Register Name\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "LOOP.s19")) << "a stale object would be uploaded";
}

}  // namespace
