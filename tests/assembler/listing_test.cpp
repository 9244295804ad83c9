// Main menu "5" with key scripts: the bytes that reach the printer (a file
// here) for the set-up codes and the pages of the captured listing, and a
// printer that cannot be reached.
#include "assembler/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/assembler/bridge_fixture.h"

namespace {

const std::string EpsonSetUp = "\x1b\x40\x0f";
const std::string LaserSetUp = "\x1b\x45\x1b(s16H";

// One printed page: top margin, body lines behind the left margin, gap, footer, page end.
std::string ListingPage(const std::vector<std::string>& body, int number) {
  std::string page = "\r\n\r\n\r\n";
  for (const std::string& line : body) page += std::string(10, ' ') + line + "\r\n";
  return page + "\r\n" + std::string(65, ' ') + "PROG.ASM - " + std::to_string(number) + "\r\n" + "\x0c\r" + "\r\n";
}

std::vector<std::string> Numbered(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back("L" + std::to_string(i));
  return lines;
}

TEST_F(BridgeTest, TheListingIsPrintedInPagesAfterThePrintersSetUp) {
  std::vector<std::string> first53 = Numbered(1, 53);
  struct Case {
    const char* Name;
    const char* PrinterCode;
    std::string Output;
    std::string Printed;
  };
  const Case cases[] = {
      {"an empty listing: only the Epson set-up", "HP", "", EpsonSetUp},
      {"EP is the HP laser", "EP", "", LaserSetUp},
      {"hp in lower case is the HP laser", "hp", "", LaserSetUp},
      {"an empty code is the HP laser", "", "", LaserSetUp},
      {"53 lines fill one page", "HP", NumberedLines("L", 53), EpsonSetUp + ListingPage(first53, 1)},
      {"54 lines begin a second page", "HP", NumberedLines("L", 54),
       EpsonSetUp + ListingPage(first53, 1) + ListingPage({"L54"}, 2)},
      {"long lines are cut to 120, one leading form feed is dropped", "EP",
       "\x0c" + std::string(129, 'A') + "\n" + std::string(130, 'B') + "\n\x0c\x0cX\n\na\x0c" + "b\n",
       LaserSetUp + ListingPage({std::string(119, 'A'), std::string(120, 'B'), "\x0cX", "", "a\x0c" "b"}, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Config("fakeed", "FAKEAS", c.PrinterCode);
    Output(c.Output);
    std::remove(Printed().c_str());
    HeadlessBackend backend;
    NameWorkFile(backend).Keys("57");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(ReadHostFile(Printed()), c.Printed);
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"PROG.ASM", "-l", "cre"}));
  }
}

TEST_F(BridgeTest, APrinterThatCannotBeReachedStopsWithError160) {
  setenv("KORVANEL_LPT1", "|/nonexistent/printer -o raw", 1);
  Output(NumberedLines("L", 3));
  HeadlessBackend backend;
  NameWorkFile(backend).Keys("57");
  EXPECT_EQ(RunKorvanel(backend), ErrDeviceWriteFault);
}

}  // namespace
