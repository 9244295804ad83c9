// Random key codes into the field editor, on a field of random width and
// place inside a dialog-sized window, over a random starting text, on a
// headless backend (the keys running out end the run as a break). The starting
// text is printable, as every text a user can type is. After every
// edit: the text stays within 80 characters, and within the field when it
// started there; the exit byte is an ending key, never the running blank; and
// nothing outside the field's row of the window has changed on the screen.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/program.h"
#include "screen/field_editor.h"
#include "screen/windows.h"

namespace {

// The dialog's frame: its interior is screen columns 21 to 60, rows 10 to 15.
constexpr int FrameLeft = 20, FrameTop = 9, FrameRight = 61, FrameBottom = 16;
constexpr int InteriorWidth = FrameRight - FrameLeft - 1;

struct FieldCase {
  std::unique_ptr<Text<80>> Edited;  // on the heap with its exact size: ASan sees a write past it
  int MaxLength, Column, Row;
  int StartLength;
  uint8_t StartExit;
  uint8_t Before[VideoMemorySize];  // the screen once the window is open
  int Edits;                        // edits that returned
};

FieldCase Case;

// Every screen byte but the field's own row inside the window.
void CheckScreenOutsideTheRow() {
  if (Case.Column + (Case.StartLength > Case.MaxLength ? Case.StartLength : Case.MaxLength) - 1 >= InteriorWidth)
    return;  // a field that reaches the window's edge may wrap: nothing to hold it to
  const uint8_t* now = ScreenImage();
  int fieldRow = FrameTop + Case.Row;  // absolute
  for (int i = 0; i < VideoMemorySize; ++i) {
    int cell = i / 2, row = cell / ScreenWidth + 1, column = cell % ScreenWidth + 1;
    bool inField = i < 2 * ScreenWidth * ScreenHeight && row == fieldRow && column > FrameLeft && column < FrameRight;
    FuzzCheck(inField || now[i] == Case.Before[i], "edit %d changed screen byte %d (row %d, column %d)", Case.Edits,
              i, row, column);
  }
}

void CheckText() {
  Text<80>& text = *Case.Edited;
  FuzzCheck(text.Length <= 80, "the text holds %d characters", text.Length);
  if (Case.StartLength <= Case.MaxLength)
    FuzzCheck(text.Length <= Case.MaxLength, "the text grew to %d in a field of %d", text.Length, Case.MaxLength);
}

void EditAgainAndAgain() {
  InitConsole();
  ResetWindowRect();
  OpenWindow(FrameLeft, FrameTop, FrameRight, FrameBottom, 4, 15);
  std::memcpy(Case.Before, ScreenImage(), VideoMemorySize);
  FieldExit = Case.StartExit;
  for (;;) {
    EditField(*Case.Edited, Case.MaxLength, Case.Column, Case.Row, FieldExit);
    ++Case.Edits;
    CheckText();
    FuzzCheck(FieldExit != ' ', "an edit returned with the running blank in the exit byte");
    CheckScreenOutsideTheRow();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratchDirectory();
  if (size < 5) return 0;
  Case.MaxLength = 1 + data[0] % InteriorWidth;
  Case.Column = 1 + data[1] % InteriorWidth;
  Case.Row = 1 + data[2] % (FrameBottom - FrameTop - 1);
  Case.StartExit = data[4] & 1 ? ' ' : data[4];
  Case.Edits = 0;
  size_t used = 5;
  Case.Edited = std::make_unique<Text<80>>();
  int length = data[3] % 81;
  // Printable only: a control byte in a text draws as the console moves (a line feed goes down a row).
  for (int i = 0; i < length && used < size; ++i, ++used)
    AppendChar(*Case.Edited, static_cast<uint8_t>(data[used] < 32 ? data[used] + 32 : data[used]));
  Case.StartLength = Case.Edited->Length;

  HeadlessBackend backend;
  backend.Keys(std::string(reinterpret_cast<const char*>(data + used), size - used));
  int code = RunProgramEntry(backend, EditAgainAndAgain);
  FuzzCheck(code == 255, "the run ended with code %d, not by the keys running out", code);
  CheckText();
  return 0;
}
