// The one-line field editor. One call is one edit: the field is drawn as dots
// with the text over them, keys are handled one at a time by two tables (the
// extended keys by scan code, the ordinary codes), and the edit ends when a
// key leaves an ending code in the exit byte. Every change of the text is
// stored cut to 80 characters, whatever the caller's capacity.
#include "screen/field_editor.h"

#include <cstring>

#include "platform/console.h"
#include "screen/windows.h"

// Not a blank, so the first edit of a run starts at the first position.
uint8_t FieldExit = 0;
Text<80> DialogInput;

namespace {

constexpr int MaxEditLength = 80;
constexpr uint8_t Blank = 32;
constexpr uint8_t Dot = 46;
constexpr int FieldColour = 15;

constexpr struct Fill {
  uint8_t Dots[MaxEditLength];
  uint8_t Blanks[MaxEditLength];
  constexpr Fill() : Dots(), Blanks() {
    for (int i = 0; i < MaxEditLength; ++i) {
      Dots[i] = Dot;
      Blanks[i] = Blank;
    }
  }
} Fills;

struct FieldEdit {
  uint8_t* Chars;   // the caller's text
  uint8_t& Length;  // its length byte
  int MaxLength;    // m: the field's width and the most that can be typed
  int Column, Row;  // the field's first cell in the active window
  uint8_t& Exit;    // the exit byte: a blank while the edit runs
  int Position;     // p: 1-based index where the next typed character goes
  bool Insert;      // insert mode (block cursor) rather than overwrite
};

void ShowText(const FieldEdit& e) { PutText(e.Column, e.Row, FieldColour, TextView(e.Chars, e.Length)); }

void ShowDots(const FieldEdit& e) { PutText(e.Column, e.Row, FieldColour, TextView(Fills.Dots, e.MaxLength)); }

// Before a deletion: the cell the text's last character leaves behind shows a dot again.
void DotOnLastChar(const FieldEdit& e) { PutText(e.Column + e.Length - 1, e.Row, FieldColour, TextView(&Dot, 1)); }

int EndPosition(const FieldEdit& e) { return e.Length < e.MaxLength ? e.Length + 1 : e.MaxLength; }

void StoreCut(FieldEdit& e) {
  if (e.Length > MaxEditLength) e.Length = MaxEditLength;
}

// Deletes the character at 1-based index (nothing when past the end).
void DeleteAt(FieldEdit& e, int index) {
  if (index < 1 || index > e.Length) return;
  std::memmove(e.Chars + index - 1, e.Chars + index, e.Length - index);
  e.Length--;
  StoreCut(e);
}

// Inserts c before 1-based index; only ever called with the text shorter than the field.
void InsertAt(FieldEdit& e, int index, uint8_t c) {
  std::memmove(e.Chars + index, e.Chars + index - 1, e.Length - index + 1);
  e.Chars[index - 1] = c;
  e.Length++;
  StoreCut(e);
}

// A refused key sounds the tone only when no other key is waiting: a paste or
// key repeat into a full field would otherwise cost a quarter second a key.
void RefuseKey() {
  if (!KeyWaiting()) Beep();
}

void TypeChar(FieldEdit& e, uint8_t c) {
  bool accepted = e.Insert ? e.Length < e.MaxLength : e.Position <= e.MaxLength;
  if (!accepted) {
    RefuseKey();
    return;
  }
  if (!e.Insert && e.Position <= e.Length) DeleteAt(e, e.Position);
  InsertAt(e, e.Position, c);
  ShowText(e);
  if (e.Position < e.MaxLength + 1) e.Position++;
}

void Backspace(FieldEdit& e) {
  if (e.Position <= 1) return;
  DotOnLastChar(e);
  DeleteAt(e, e.Position - 1);
  ShowText(e);
  e.Position--;
}

void DeleteUnderCursor(FieldEdit& e) {
  if (e.Length == 0 || e.Position > e.MaxLength) return;
  DotOnLastChar(e);
  DeleteAt(e, e.Position);
  ShowText(e);
}

void CutAfterCursor(FieldEdit& e) {
  if (e.Position - 1 < e.Length) e.Length = static_cast<uint8_t>(e.Position - 1);
  StoreCut(e);
  ShowDots(e);
  ShowText(e);
}

void ToggleInsert(FieldEdit& e) {
  e.Insert = !e.Insert;
  SetCursorShape(e.Insert ? 2 : 0);
}

void HandleExtended(FieldEdit& e, uint8_t scan) {
  switch (scan) {
    case 15: case 72: case 80: e.Exit = scan; break;  // Shift-Tab, Up, Down
    case 117: e.Exit = 26; break;                     // Ctrl-End
    case 64: case 116: CutAfterCursor(e); break;      // F6, Ctrl-Right
    case 71: e.Position = 1; break;                   // Home
    case 79: e.Position = EndPosition(e); break;      // End
    case 75: if (e.Position > 1) e.Position--; break;  // Left
    case 77: if (e.Position < e.Length + 1) e.Position++; break;  // Right
    case 82: ToggleInsert(e); break;                  // Ins
    case 83: DeleteUnderCursor(e); break;             // Del
    default: RefuseKey(); break;
  }
}

void HandleOrdinary(FieldEdit& e, uint8_t code) {
  switch (code) {
    case 8: Backspace(e); break;
    case 9: case 13: case 27: e.Exit = code; break;     // Tab, Enter, Esc
    case 10: e.Exit = 26; break;                        // Ctrl-Enter, Ctrl-J
    case 26: case 18: case 4: case 1: e.Exit = code; break;  // Ctrl-Z, Ctrl-R, Ctrl-D, Ctrl-A
    default:
      if (code >= 32 && code != 127 && code != 255) TypeChar(e, code);
      else RefuseKey();
      break;
  }
}

// Dots typed at the end are field filler, not part of the name, unless the
// text is a dot name (".", "..", ".PROFILE") which keeps them all.
void FinishEdit(FieldEdit& e) {
  if (e.Length > 0 && e.Chars[0] != Dot) {
    while (e.Length > 0 && e.Chars[e.Length - 1] == Dot) DeleteAt(e, e.Length);
  }
  if (e.Length < e.MaxLength)
    PutText(e.Column + e.Length, e.Row, FieldColour, TextView(Fills.Blanks, e.MaxLength - e.Length));
  SetCursorShape(3);
}

}  // namespace

void EditFieldChars(uint8_t* chars, uint8_t& length, int maxLength, int column, int row, uint8_t& exitKey) {
  if (maxLength > MaxEditLength) maxLength = MaxEditLength;
  if (maxLength < 1) maxLength = 1;
  FieldEdit e{chars, length, maxLength, column, row, exitKey, 1, false};
  SetCursorShape(0);
  ShowDots(e);
  ShowText(e);
  e.Position = exitKey == Blank ? EndPosition(e) : 1;
  exitKey = Blank;
  while (exitKey == Blank) {
    MoveCursor(column + e.Position - 1, row);
    uint8_t code = ReadKeyCode();
    if (code == 0 && KeyWaiting()) HandleExtended(e, ReadKeyCode());
    else HandleOrdinary(e, code);
  }
  FinishEdit(e);
}
