// The field editor run inside the program on the headless backend: each case
// starts an edit with a text and an exit byte, feeds keys, notes where the
// cursor stands before the ending key, and checks the text, the exit code and
// the refusal beeps.
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/screen/run_in_program.h"

namespace {

using Keys = std::vector<uint8_t>;

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Keys Repeat(const Keys& k, int times) {
  Keys all;
  for (int i = 0; i < times; ++i) all = all + k;
  return all;
}
Keys Typed(const std::string& s) { return Keys(s.begin(), s.end()); }
Keys Extended(uint8_t scan) { return {0, scan}; }

const Keys Home = Extended(71), End = Extended(79), Left = Extended(75), Right = Extended(77);
const Keys Ins = Extended(82), Del = Extended(83), F6 = Extended(64), CtrlRight = Extended(116);
const Keys F1 = Extended(59), Backspace = {8}, Enter = {13};

std::string AsString(const Keys& k) { return std::string(k.begin(), k.end()); }

constexpr int FieldColumn = 5, FieldRow = 3;  // in the interior of a full-screen window

struct EditCase {
  const char* Name;
  std::string Start;    // the text on entry
  uint8_t ExitOnEntry;  // FieldExit on entry
  int MaxLength;        // m
  Keys Editing;         // keys before the ending key
  Keys Ending;          // the key that ends the edit
  std::string Expected;
  int Position;         // p before the ending key
  uint8_t Exit;         // FieldExit on return
  int Beeps;
};

const std::string Long100(100, 'a');

const EditCase EditCases[] = {
    {"typing into an empty field appends", "", ' ', 8, Typed("abc"), Enter, "abc", 4, 13, 0},
    {"a blank exit byte puts the cursor after the text", "abc", ' ', 8, Typed("d"), Enter, "abcd", 5, 13, 0},
    {"another exit byte puts the cursor first and typing overwrites", "abc", 13, 8, Typed("X"), Enter, "Xbc", 2, 13, 0},
    {"a blank exit byte on a full field puts the cursor on its last cell", "abcdefgh", ' ', 8, {}, Enter, "abcdefgh", 8, 13, 0},
    {"overwrite fills the field, the cursor one cell after it, then beeps", "", ' ', 8, Typed("123456789"), Enter, "12345678", 9, 13, 1},
    {"overwrite replaces the last character of a full field, then beeps", "abcdefgh", ' ', 8, Typed("XY"), Enter, "abcdefgX", 9, 13, 1},
    {"insert shifts the rest of the text right", "abc", 13, 8, Right + Ins + Typed("X"), Enter, "aXbc", 3, 13, 0},
    {"insert into a full field beeps and changes nothing", "abcdefgh", 13, 8, Ins + Typed("X"), Enter, "abcdefgh", 1, 13, 1},
    {"ins twice is overwrite again", "abc", 13, 8, Ins + Ins + Typed("X"), Enter, "Xbc", 2, 13, 0},
    {"home goes to the first position", "abc", ' ', 8, Home + Typed("X"), Enter, "Xbc", 2, 13, 0},
    {"end goes after a short text", "abc", 13, 8, End, Enter, "abc", 4, 13, 0},
    {"end on a full field stays on its last cell", "abcdefgh", 13, 8, End, Enter, "abcdefgh", 8, 13, 0},
    {"left at the first position does nothing", "abc", 13, 8, Left, Enter, "abc", 1, 13, 0},
    {"right stops after the last character", "abc", 13, 8, Repeat(Right, 5), Enter, "abc", 4, 13, 0},
    {"left and right move one position", "abc", ' ', 8, Left + Left + Right, Enter, "abc", 3, 13, 0},
    {"backspace at the first position does nothing", "abc", 13, 8, Backspace, Enter, "abc", 1, 13, 0},
    {"backspace deletes the character before the cursor", "abc", ' ', 8, Backspace, Enter, "ab", 3, 13, 0},
    {"backspace inside the text", "abc", 13, 8, Right + Right + Backspace, Enter, "ac", 2, 13, 0},
    {"del on an empty text does nothing", "", ' ', 8, Del, Enter, "", 1, 13, 0},
    {"del after the last character changes nothing", "abc", ' ', 8, Del, Enter, "abc", 4, 13, 0},
    {"del removes the character under the cursor", "abc", 13, 8, Right + Del, Enter, "ac", 2, 13, 0},
    {"F6 cuts the text after the cursor", "abcdef", 13, 8, Right + Right + F6, Enter, "ab", 3, 13, 0},
    {"ctrl-right cuts the text after the cursor", "abcdef", 13, 8, Right + CtrlRight, Enter, "a", 2, 13, 0},
    {"an unknown extended key beeps", "abc", 13, 8, F1, Enter, "abc", 1, 13, 1},
    {"unlisted control codes, 127 and 255 are refused, the tone once for keys typed together", "abc", 13, 8, {2, 7, 127, 255}, Enter, "abc", 1, 13, 1},
    {"each refused key of a paste acts, the tone only for the last", "abcdefgh", 13, 8, Ins + Typed(std::string(1000, 'x')) + Ins + Typed("Z"), Enter, "Zbcdefgh", 2, 13, 0},
    {"a paste into a full field sounds the tone once", "abcdefgh", ' ', 8, Typed(std::string(1000, 'x')), Enter, "abcdefgx", 9, 13, 1},
    {"characters above 127 are typed", "", ' ', 8, {128, 0x82, 254}, Enter, "\x80\x82\xFE", 4, 13, 0},
    {"trailing dots are removed", "", ' ', 8, Typed("ab.."), Enter, "ab", 5, 13, 0},
    {"a dot inside the text stays", "", ' ', 8, Typed("a.b."), Enter, "a.b", 5, 13, 0},
    {"a text beginning with a dot keeps its dots", "", ' ', 8, Typed(".a.."), Enter, ".a..", 5, 13, 0},
    {"a text of dots only is kept whole", "", ' ', 8, Typed(".."), Enter, "..", 3, 13, 0},
    {"a text longer than the field is overwritten within the field", "ABCDEFGHIJ", ' ', 4, Typed("xy"), Enter, "ABCxEFGHIJ", 5, 13, 1},
    {"nothing can be inserted into a text longer than the field", "ABCDEFGHIJ", 13, 4, Ins + Typed("x"), Enter, "ABCDEFGHIJ", 1, 13, 1},
    {"a text longer than the field can be shortened", "ABCDEFGHIJ", 13, 4, Right + Del + Backspace, Enter, "CDEFGHIJ", 1, 13, 0},
    {"past the field only backspace edits a longer text", "ABCDEFGHIJ", 13, 4, Repeat(Right, 6) + Typed("x") + Del + Backspace, Enter, "ABCDEGHIJ", 6, 13, 0},
    {"a change to a text longer than 80 keeps 80 characters", Long100, 13, 8, Typed("X"), Enter, "X" + std::string(79, 'a'), 2, 13, 0},
    {"tab ends the edit", "", ' ', 8, Typed("ab"), {9}, "ab", 3, 9, 0},
    {"esc ends the edit and keeps the change", "", ' ', 8, Typed("ab"), {27}, "ab", 3, 27, 0},
    {"shift-tab ends the edit", "", ' ', 8, Typed("ab"), Extended(15), "ab", 3, 15, 0},
    {"up ends the edit", "", ' ', 8, Typed("ab"), Extended(72), "ab", 3, 72, 0},
    {"down ends the edit", "", ' ', 8, Typed("ab"), Extended(80), "ab", 3, 80, 0},
    {"ctrl-end ends the edit as 26", "", ' ', 8, Typed("ab"), Extended(117), "ab", 3, 26, 0},
    {"ctrl-j ends the edit as 26", "", ' ', 8, Typed("ab"), {10}, "ab", 3, 26, 0},
    {"ctrl-z ends the edit", "", ' ', 8, Typed("ab"), {26}, "ab", 3, 26, 0},
    {"ctrl-r ends the edit", "", ' ', 8, Typed("ab"), {18}, "ab", 3, 18, 0},
    {"ctrl-d ends the edit", "", ' ', 8, Typed("ab"), {4}, "ab", 3, 4, 0},
    {"ctrl-a ends the edit", "", ' ', 8, Typed("ab"), {1}, "ab", 3, 1, 0},
};

struct EditOutcome {
  Text<255> Result;
  int Position = 0;
  uint8_t Exit = 0;
};

EditOutcome RunEdit(const EditCase& c, HeadlessBackend& backend) {
  EditOutcome outcome;
  backend.Keys(AsString(c.Editing))
      .Then([&] { outcome.Position = CursorColumn() - FieldColumn + 1; })
      .Keys(AsString(c.Ending));
  int code = RunInProgram(backend, [&] {
    OpenWindow(1, 1, 80, 25, 1, 15);
    Assign(outcome.Result, std::string_view(c.Start));
    FieldExit = c.ExitOnEntry;
    EditField(outcome.Result, c.MaxLength, FieldColumn, FieldRow, FieldExit);
    outcome.Exit = FieldExit;
  });
  EXPECT_EQ(code, 0);
  return outcome;
}

TEST(FieldEditor, KeysEditTheTextAndEndWithTheirCode) {
  for (const EditCase& c : EditCases) {
    SCOPED_TRACE(c.Name);
    HeadlessBackend backend;
    EditOutcome got = RunEdit(c, backend);
    EXPECT_EQ(std::string(got.Result.View()), c.Expected);
    EXPECT_EQ(got.Position, c.Position);
    EXPECT_EQ(got.Exit, c.Exit);
    EXPECT_EQ(CountTones(backend, 200), c.Beeps);
  }
}

// The field's screen: a window at (10,5)-(60,15), its field at (5,2) of the interior, so absolute (15,7).
constexpr int ScreenFieldColumn = 15, ScreenFieldRow = 7;

struct FieldScreen {
  std::string DuringEdit;  // the field's cells before the ending key
  int CursorColumn = 0;    // absolute, before the ending key
  CursorLook Look = CursorLook::Underline;
  std::string AfterEdit;   // the same cells once the edit returned
  CursorLook LookAfter = CursorLook::Underline;
  uint8_t Attribute = 0;   // of the field's first cell during the edit
};

FieldScreen RunFieldScreen(const char* start, uint8_t exitOnEntry, int maxLength, const Keys& editing) {
  FieldScreen screen;
  HeadlessBackend backend;
  Text<80> text;
  Assign(text, start);
  backend.Keys(AsString(editing))
      .Then([&] {  // the screen was shown before this wait for a key
        screen.DuringEdit = ScreenRow(ScreenFieldRow, ScreenFieldColumn, ScreenFieldColumn + 11);
        screen.CursorColumn = backend.LastCursorColumn;
        screen.Look = backend.LastLook;
        screen.Attribute = CellAttr(ScreenFieldColumn, ScreenFieldRow);
      })
      .Keys("\r");
  int code = RunInProgram(backend, [&] {
    OpenWindow(10, 5, 60, 15, 4, 15);
    FieldExit = exitOnEntry;
    EditField(text, maxLength, 5, 2, FieldExit);
    RenderConsole();
    screen.AfterEdit = ScreenRow(ScreenFieldRow, ScreenFieldColumn, ScreenFieldColumn + 11);
    screen.LookAfter = backend.LastLook;
  });
  EXPECT_EQ(code, 0);
  return screen;
}

TEST(FieldEditor, ShowsTheTextOverDotsWithTheCursorOnItsPosition) {
  FieldScreen s = RunFieldScreen("ab", ' ', 8, {});
  EXPECT_EQ(s.DuringEdit, "ab......    ");
  EXPECT_EQ(s.CursorColumn, ScreenFieldColumn + 2);
  EXPECT_EQ(s.Look, CursorLook::Underline);
  EXPECT_EQ(s.Attribute, 0x4F);
}

TEST(FieldEditor, EndingBlanksTheDotsAndHidesTheCursor) {
  FieldScreen s = RunFieldScreen("ab", ' ', 8, Typed("c.."));
  EXPECT_EQ(s.DuringEdit, "abc.....    ");
  EXPECT_EQ(s.AfterEdit, "abc         ");
  EXPECT_EQ(s.LookAfter, CursorLook::Hidden);
}

TEST(FieldEditor, InsertModeShowsTheBlockCursorAndInsAgainTheNormalOne) {
  EXPECT_EQ(RunFieldScreen("ab", ' ', 8, Ins).Look, CursorLook::Block);
  EXPECT_EQ(RunFieldScreen("ab", ' ', 8, Ins + Ins).Look, CursorLook::Underline);
}

TEST(FieldEditor, DeletionsAndCutsShowDotsWhereTheTextWas) {
  struct Case {
    const char* Start;
    Keys Editing;
    const char* Shown;
  };
  const Case cases[] = {
      {"abc", Backspace, "ab......    "},
      {"abc", Home + Del, "bc......    "},
      {"abcdef", Home + Right + Right + F6, "ab......    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Start);
    EXPECT_EQ(RunFieldScreen(c.Start, ' ', 8, c.Editing).DuringEdit, c.Shown);
  }
}

TEST(FieldEditor, ATextLongerThanTheFieldIsShownWhole) {
  FieldScreen s = RunFieldScreen("ABCDEFGHIJ", 13, 4, {});
  EXPECT_EQ(s.DuringEdit, "ABCDEFGHIJ  ");
  EXPECT_EQ(s.CursorColumn, ScreenFieldColumn);
  EXPECT_EQ(s.AfterEdit, "ABCDEFGHIJ  ");
}

}  // namespace
