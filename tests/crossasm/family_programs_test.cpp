// Whole programs of the smaller families against golden files: the listing
// (cycles, long FCCs, equates, symbol table and cross reference) as printed
// on standard output, and the S-record file byte for byte, RMB gaps and
// vectors included. Each program is a realistic one for its processor.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "crossasm/m6800.h"
#include "crossasm/m6804.h"
#include "crossasm/m6805.h"
#include "tests/crossasm/harness.h"

namespace {

std::string ReadGolden(const std::string& name) {
  std::ifstream file(KORVANEL_SOURCE_DIR "/tests/crossasm/golden/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Program {
  const crossasm::Family& Family;
  std::string Name;           // golden/<Name>.asm, .lst and .s19
  crossasm::Options Options;  // as on the command line that made the listing
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.Name; }

class FamilyProgram : public ::testing::TestWithParam<Program> {};

TEST_P(FamilyProgram, ListingAndRecordsMatchTheGoldenFiles) {
  const Program& program = GetParam();
  crossasm_test::Assembled assembled = crossasm_test::AssembleSource(
      program.Family, ReadGolden(program.Name + ".asm"), program.Options);
  EXPECT_EQ(assembled.Errors, 0);
  EXPECT_EQ(assembled.Output, ReadGolden(program.Name + ".lst"));
  EXPECT_EQ(assembled.Records, ReadGolden(program.Name + ".s19"));
}

crossasm::Options ListingWith(bool cycles, bool symbols, bool crossReference) {
  crossasm::Options options;
  options.Listing = true;
  options.Cycles = cycles;
  options.SymbolTable = symbols;
  options.CrossReference = crossReference;
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Families, FamilyProgram,
    ::testing::Values(Program{crossasm::M6800Family(), "m6800_monitor", ListingWith(true, true, true)},
                      Program{crossasm::M6801Family(), "m6801_sci", ListingWith(true, false, false)},
                      Program{crossasm::M6805Family(), "m6805_keypad", ListingWith(true, false, true)},
                      Program{crossasm::M6804Family(), "m6804_lamps", ListingWith(true, true, false)}),
    [](const ::testing::TestParamInfo<Program>& info) { return info.param.Name; });

}  // namespace
