// The work file dialog driven from the main menu with key scripts: what it
// shows, what it stores, that only Enter leaves it, and only with a base name.
#include "shell/work_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/windows.h"
#include "settings/settings.h"
#include "tests/screen/run_in_program.h"
#include "tests/shell/main_screen.h"
#include "tests/shell/shell_fixture.h"

namespace {

// The dialog's field: interior (17,5) of the window whose interior starts at (21,10).
constexpr int FieldColumn = 37, FieldRow = 14;

std::string FieldCells() { return ScreenRowUtf8(FieldRow, FieldColumn, FieldColumn + 7); }
std::string StatusWorkFile() { return ScreenRowUtf8(StatusRow, WorkFileColumn, WorkFileColumn + 7); }

std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

TEST_F(ShellTest, WorkFileDialogShowsAnEmptyFieldInARedWindowOverTheMainScreen) {
  WriteConfig(MainScreenConfig);
  HeadlessBackend backend;
  std::vector<std::string> dialog;  // rows 9 to 16, columns 20 to 61
  ScreenRows whole;
  std::vector<uint8_t> attributes;
  int cursorColumn = 0, cursorRow = 0;
  backend.Keys("4")
      .Then([&] {
        whole = CaptureScreen();
        cursorColumn = backend.LastCursorColumn;
        cursorRow = backend.LastCursorRow;
        for (int r = 9; r <= 16; ++r) {
          dialog.push_back(ScreenRowUtf8(r, 20, 61));
          for (int c = 20; c <= 61; ++c) attributes.push_back(CellAttr(c, r));
        }
      })
      .Keys("\r7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  const std::string blank = "│" + std::string(40, ' ') + "│";
  const std::vector<std::string> expected = {
      "╒" + Repeat("═", 40) + "╕",
      blank,
      blank,
      "│Quelle est le nom du fichier de travail │",
      blank,
      "│" + std::string(16, ' ') + "........" + std::string(16, ' ') + "│",
      blank,
      "╘" + Repeat("═", 40) + "╛",
  };
  EXPECT_EQ(dialog, expected);
  EXPECT_EQ(attributes, std::vector<uint8_t>(42 * 8, 0x4F));
  for (int r : {1, 8, 17, 25}) EXPECT_EQ(whole[r - 1], ExpectedMainScreen[r - 1]) << "row " << r;
  EXPECT_EQ(cursorColumn, FieldColumn);
  EXPECT_EQ(cursorRow, FieldRow);
}

TEST_F(ShellTest, TheTypedNameIsStoredAsTypedAndShownInTheStatusBox) {
  struct Case {
    const char* Typed;
    const char* Stored;
  };
  const Case cases[] = {
      {"Prog", "Prog"},          // no upper-casing
      {"a*b-c_9", "a*b-c_9"},    // no check of other characters
      {"ab..", "ab"},            // trailing dots removed
      {"a.b.", "a.b"},
      {"abcdefghij", "abcdefgh"},  // the field holds 8
      {"", ""},                  // Enter on an empty field stores an empty name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    WriteConfig(MainScreenConfig);
    HeadlessBackend backend;
    std::string shown;
    backend.Keys("4").Keys(std::string(c.Typed) + "\r").Then([&] { shown = StatusWorkFile(); }).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(std::string(WorkFileName.View()), c.Stored);
    std::string padded = c.Stored;
    padded.resize(8, ' ');
    EXPECT_EQ(shown, padded);
  }
}

// A name that leads out of the work directory or splits a command line is
// refused on Enter with a beep, and the field is edited again.
TEST_F(ShellTest, ANameThatIsNoBaseNameBeepsAndTheDialogStays) {
  const std::string ctrlRight("\0\x74", 2);  // cuts the text after the cursor, which is back at the start
  for (const char* typed : {"../x", "/zz", "C:x", "C:..\\x", "a b", ".x", ".ab.", "x\\y"}) {
    SCOPED_TRACE(typed);
    WriteConfig(MainScreenConfig);
    HeadlessBackend backend;
    int depth = 0;
    int tonesBefore = 0, tonesAfter = 0;
    backend.Keys("4")
        .Then([&] { tonesBefore = CountTones(backend, 200); })
        .Keys(std::string(typed) + "\r")
        .Then([&] {
          depth = WindowStack.Depth;
          tonesAfter = CountTones(backend, 200);
        })
        .Keys(ctrlRight + "ok\r7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(depth, 2) << "the dialog is still open";
    EXPECT_EQ(tonesAfter, tonesBefore + 1) << "one beep";
    EXPECT_EQ(std::string(WorkFileName.View()), "ok");
  }
}

TEST_F(ShellTest, TheFieldStartsEmptyEachTimeAndEnterOnItEmptiesTheName) {
  WriteConfig(MainScreenConfig);
  HeadlessBackend backend;
  std::string before, fieldAgain, after;
  backend.Keys("4abc\r")
      .Then([&] { before = StatusWorkFile(); })
      .Keys("4")
      .Then([&] { fieldAgain = FieldCells(); })
      .Keys("\r")
      .Then([&] { after = StatusWorkFile(); })
      .Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_EQ(before, "abc     ");
  EXPECT_EQ(fieldAgain, "........");
  EXPECT_EQ(after, "        ");
  EXPECT_EQ(WorkFileName.Length, 0);
}

TEST_F(ShellTest, OnlyEnterLeavesAndAnotherEndingKeyEditsAgainFromTheFirstPosition) {
  struct Case {
    const char* Name;
    std::string Key;
  };
  const Case cases[] = {
      {"Esc", "\x1B"}, {"Tab", "\t"}, {"Up", std::string("\0\x48", 2)}, {"Ctrl-Z", "\x1A"}, {"Ctrl-A", "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig(MainScreenConfig);
    HeadlessBackend backend;
    int depth = 0;
    std::string field;
    int cursorColumn = 0;
    backend.Keys("4ab")
        .Keys(c.Key)
        .Then([&] {
          depth = WindowStack.Depth;
          field = FieldCells();
          cursorColumn = backend.LastCursorColumn;
        })
        .Keys("X\r7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(depth, 2) << "the dialog is still open";
    EXPECT_EQ(field, "ab......");
    EXPECT_EQ(cursorColumn, FieldColumn);
    EXPECT_EQ(std::string(WorkFileName.View()), "Xb");
  }
}

}  // namespace
