// Main menu "2". The assembler's captured messages are read back from
// ERROR.LST as lines of at most 40 characters and shown eight to a page in a
// red window, each page waiting for a key; the end-of-file test before every
// page and every line alone decides, so no empty page follows a full one.
// A run that printed nothing opens no window: a short tone sounds instead.
#include "assembler/error_list.h"

#include "assembler/tools.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "screen/windows.h"
#include "settings/settings.h"

namespace {

constexpr int LinesPerPage = 8;

TextFile ErrorFile;      // ERROR.LST, read back after the run
Text<40> ErrorLine;      // the line being shown, cut to 40
int LinesShown = 0;      // lines on the current page, 0 to 8
bool WindowOpened = false;

void ShowErrorPage() {
  ClearWindow();
  PutText(12, 1, ForeColor, "Liste des erreurs");
  MoveCursor(1, 3);
  while (LinesShown != LinesPerPage && !EndOfFile(ErrorFile)) {
    ReadLine(ErrorFile, ErrorLine);
    IoCheck();
    WriteText(ErrorLine);
    WriteLine();
    IoCheck();
    ++LinesShown;
  }
  PutText(10, 12, ForeColor, "Appuie sur une touche");
  while (!KeyWaiting()) {
  }
  ReadKeyCode();
  LinesShown = 0;
}

}  // namespace

void AssembleWorkFile() {
  ForeColor = 15;
  BackColor = 4;
  LinesShown = 0;
  WindowOpened = false;
  RunAssembler("\\ERROR.LST", ".ASM");

  Text<255> fileName;
  Assign(fileName, WorkDir);
  Append(fileName, "\\ERROR.LST");
  AssignFile(ErrorFile, fileName);
  ResetFile(ErrorFile);
  IoCheck();
  if (!EndOfFile(ErrorFile)) {
    OpenWindow(20, 6, 60, 19, BackColor, ForeColor);
    WindowOpened = true;
  }
  while (!EndOfFile(ErrorFile)) ShowErrorPage();
  CloseFile(ErrorFile);
  IoCheck();

  if (WindowOpened) {
    CloseWindow();
  } else {
    Tone(1000);
    Pause(100);
    Silence();
  }
}
