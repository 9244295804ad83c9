// A printer that fails, at its first byte or in the middle of a page, or a
// printer device that refuses every write, stops
// the listing print with a device write fault (exit code 160) and the report
// on the restored terminal (for a path that cannot be opened, followed by the
// path and why); what reached the printer before is exactly the
// start of what was to be printed, and the captured listing is whole.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

// A listing several times larger than a pipe holds, so the print cannot
// vanish into the pipe before the printer fails.
std::vector<std::string> ListingLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 3000; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%04d %04X 86 %02X        ldaa #%d    ; listing line %d", i, i * 2, i % 256,
                  i % 256, i);
    lines.push_back(line);
  }
  return lines;
}

class FailingPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Directory.Path.empty());
    Directory.Write("CONFIG.CFG", StandardSettings());
    Directory.Write("listing.txt", Joined(Lines, "\n"));
    Directory.WriteScript("AS11", "exec cat listing.txt\n");
  }

  // Prints the listing ("5") on the given printer and expects the write fault.
  void PrintAndExpectWriteFault(const std::string& printer) {
    ASSERT_TRUE(Program.Start({Directory.Path, {"KORVANEL_LPT1=" + printer}})) << Program.Problem;
    ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
    ASSERT_NE(Program.SettingsNow(), Program.SettingsBefore) << "the program did not take its terminal";
    Program.Type("5");
    EXPECT_EQ(Program.WaitForExit(20000), 160);
    EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
    EXPECT_NE(Program.Visible().find("Runtime error 160 at "), std::string::npos) << "no run-time error report";
    std::string listing = Directory.Read("LISTING.LST"), whole = Joined(Lines, "\r\n");
    EXPECT_EQ(listing.size(), whole.size()) << "the captured listing is not whole";
    EXPECT_EQ(PrefixMismatch(listing, whole), "");
  }

  std::vector<std::string> Lines = ListingLines();
  ScratchDirectory Directory;
  KorvanelOnPty Program;
};

TEST_F(FailingPrinter, FailingAtTheFirstByteStopsWithAWriteFault) {
  PrintAndExpectWriteFault("|false");
}

TEST_F(FailingPrinter, ADeviceThatRefusesEveryWriteStopsWithAWriteFault) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "this machine has no /dev/full to play the printer";
  PrintAndExpectWriteFault("/dev/full");
}

TEST_F(FailingPrinter, FailingInTheMiddleOfAPageKeepsWhatWasPrinted) {
  // Takes 1000 bytes, the middle of the first page, then fails as a printer going off line.
  Directory.WriteScript("printer", "head -c 1000 > printed.bin\nexit 1\n");
  PrintAndExpectWriteFault("|" + Directory.File("printer"));
  std::string printed = Directory.Read("printed.bin");
  EXPECT_EQ(printed.size(), 1000u);
  EXPECT_EQ(PrefixMismatch(printed, EpsonPrint(Lines)), "") << "what the printer got is not the start of the print";
}

TEST_F(FailingPrinter, APrinterPathThatCannotBeOpenedIsNamedWithTheReason) {
  mkfifo(Directory.File("nobody.fifo").c_str(), 0644);
  struct Case {
    std::string Printer;
    const char* Why;
  };
  const Case cases[] = {{Directory.File("no/such/dir/printer.out"), "chemin introuvable"},
                        {Directory.File("nobody.fifo"), "personne ne lit"},
                        {Directory.Path, "c'est un repertoire"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Printer);
    KorvanelOnPty program;
    ASSERT_TRUE(program.Start({Directory.Path, {"KORVANEL_LPT1=" + c.Printer}})) << program.Problem;
    ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
    program.Type("5");
    EXPECT_EQ(program.WaitForExit(20000), 160);
    std::string shown = program.Visible();
    size_t report = shown.find("Runtime error 160 at ");
    ASSERT_NE(report, std::string::npos) << "no run-time error report";
    std::string named = std::filesystem::path(c.Printer).filename().string() + ": " + c.Why;
    EXPECT_NE(shown.find(named, report), std::string::npos)
        << "the path and why do not follow the report";
  }
}

}  // namespace
}  // namespace faults
