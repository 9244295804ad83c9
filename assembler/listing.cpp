// Main menu "5". The work file is assembled once more with a listing, which is
// captured into LISTING.LST and printed on LPT1 after the printer's set-up
// codes: pages of a three-line top margin, up to 53 body lines behind a
// 10-blank left margin (a leading form feed dropped), a gap, a footer naming
// the work file and the page, and a form feed. Nothing reaches the screen.
#include "assembler/listing.h"

#include <cstdint>

#include "assembler/tools.h"
#include "platform/dos.h"
#include "platform/programs.h"
#include "settings/settings.h"

namespace {

constexpr int BodyLinesPerPage = 53;
constexpr uint8_t FormFeed = 0x0C;

TextFile ListingFile;   // LISTING.LST, read back after the run
Text<120> ListingLine;  // the body line being printed, cut to 120
int LinesPrinted = 0;   // body lines on the current page, 0 to 53
int16_t PageNumber = 1;

void PrintLineEnd() {
  WriteFileLine(PrinterDevice);
  IoCheck();
}

void PrintBytes(TextView bytes) {
  WriteFileText(PrinterDevice, bytes);
  IoCheck();
}

// "HP" is the Epson FX (initialise, condensed); anything else the HP laser (reset, 16 cpi).
void SetUpPrinter() {
  if (Equals(Settings.PrinterCode, "HP")) {
    PrintBytes("\x1B\x40");
    PrintBytes("\x0F");
  } else {
    PrintBytes("\x1B\x45");
    PrintBytes("\x1B(s16H");
  }
}

void PrintBodyLine() {
  ReadLine(ListingFile, ListingLine);
  IoCheck();
  if (ListingLine.Length > 0 && ListingLine[0] == FormFeed) DeleteChars(ListingLine, 0, 1);
  PrintBytes("          ");
  WriteFileText(PrinterDevice, ListingLine);
  WriteFileLine(PrinterDevice);
  IoCheck();
  ++LinesPrinted;
}

void PrintFooter() {
  Text<12> number;
  AppendNumber(number, PageNumber);
  PrintBytes("                                                                 ");
  WriteFileText(PrinterDevice, WorkFileName);
  WriteFileText(PrinterDevice, ".ASM");
  WriteFileText(PrinterDevice, " - ");
  WriteFileText(PrinterDevice, number);
  WriteFileLine(PrinterDevice);
  IoCheck();
}

void PrintListingPage() {
  for (int i = 0; i < 3; ++i) PrintLineEnd();
  while (LinesPrinted != BodyLinesPerPage && !EndOfFile(ListingFile)) PrintBodyLine();
  PrintLineEnd();
  PrintFooter();
  PrintBytes("\x0C\x0D");
  PrintLineEnd();
  LinesPrinted = 0;
  ++PageNumber;
}

}  // namespace

void PrintListing() {
  RunAssembler("\\LISTING.LST", ".ASM -l cre");
  SetUpPrinter();

  Text<255> fileName;
  Assign(fileName, WorkDir);
  Append(fileName, "\\LISTING.LST");
  AssignFile(ListingFile, fileName);
  ResetFile(ListingFile);
  IoCheck();
  LinesPrinted = 0;
  PageNumber = 1;
  while (!EndOfFile(ListingFile)) PrintListingPage();
  CloseFile(ListingFile);
  IoCheck();
}
