// The console over its video memory: windows, wrap and scroll, control bytes,
// colours, the cursor shapes and the BIOS video service in vector 10h, all
// read back cell by cell through the headless backend.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/headless.h"
#include "platform/interrupts.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  HeadlessBackend Backend;
  void SetUp() override {
    Backend.Attribute = 0x9E;  // blinking yellow on blue under the cursor at start-up
    ResetConsole(&Backend);
    ResetInterruptVectors();
    InitConsole();
  }
  void TearDown() override {
    ShutdownConsole();
    ResetConsole(nullptr);
  }
};

TEST_F(ConsoleTest, StartsOnTheWholeScreenInTheStartupColoursWithoutBlink) {
  EXPECT_TRUE(Backend.Started);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  WriteChar('A');
  EXPECT_EQ(CellAttr(1, 1), 0x1E);
  EXPECT_EQ(CellAttr(80, 25), 0x1E);  // the screen starts blank in the same colours
  EXPECT_EQ(StartupVideoMode(), 3);
  EXPECT_EQ(ScreenColumns(), 80);
}

TEST_F(ConsoleTest, WritingWrapsAtTheRightEdgeAndTheLastCellScrollsAtOnce) {
  SetWindow(11, 6, 20, 8);  // 10 x 3
  SetBackColor(4);
  SetTextColor(15);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back(static_cast<char>('a' + i % 26));
  WriteText(std::string_view(thirty));
  EXPECT_EQ(ScreenRow(6, 11, 20), thirty.substr(10, 10));
  EXPECT_EQ(ScreenRow(7, 11, 20), thirty.substr(20, 10));
  EXPECT_EQ(ScreenRow(8, 11, 20), std::string(10, ' '));
  EXPECT_EQ(CellAttr(11, 8), 0x4F);  // the new row is blank in the current colours
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CellChar(10, 6), ' ');  // nothing outside the window moved
  EXPECT_EQ(CellChar(21, 7), ' ');
  EXPECT_EQ(CellAttr(21, 7), 0x1E);
}

TEST_F(ConsoleTest, ControlBytesMoveTheCursorAndNeverShowAGlyph) {
  struct Case {
    const char* Name;
    int Column, Row;  // where the cursor stands first (window 10 x 3)
    uint8_t Byte;
    int WantColumn, WantRow;
    bool Scrolls;
  };
  const Case cases[] = {
      {"backspace moves left", 5, 2, 8, 4, 2, false},
      {"backspace stops at column 1", 1, 2, 8, 1, 2, false},
      {"carriage return goes to column 1", 7, 3, 13, 1, 3, false},
      {"line feed keeps the column", 7, 1, 10, 7, 2, false},
      {"line feed on the last row scrolls", 7, 3, 10, 7, 3, true},
      {"bell leaves everything", 4, 2, 7, 4, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetWindow(31, 11, 40, 13);
    ClearWindow();
    WriteText("top-row");
    MoveCursor(1, 2);
    WriteText("second");
    MoveCursor(c.Column, c.Row);
    WriteChar(c.Byte);
    EXPECT_EQ(CursorColumn(), c.WantColumn);
    EXPECT_EQ(CursorRow(), c.WantRow);
    EXPECT_EQ(ScreenRow(11, 31, 40), c.Scrolls ? "second    " : "top-row   ");
    EXPECT_EQ(ScreenRow(12, 31, 40), c.Scrolls ? std::string(10, ' ') : "second    ");
  }
  EXPECT_EQ(Backend.Events, (std::vector<HeadlessEvent>{{HeadlessEvent::Bell, 0}}));
}

TEST_F(ConsoleTest, ImpossibleWindowsAndMovesOutsideTheWindowAreIgnored) {
  SetWindow(5, 5, 14, 9);  // 10 x 5
  MoveCursor(3, 2);
  const int badWindows[][4] = {{0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 10}, {1, 1, 10, 26},
                               {20, 1, 10, 10}, {1, 20, 10, 10}};
  for (const auto& w : badWindows) SetWindow(w[0], w[1], w[2], w[3]);
  const int badMoves[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 6}, {-1, 3}};
  for (const auto& m : badMoves) MoveCursor(m[0], m[1]);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 2);
  WriteChar('X');
  EXPECT_EQ(CellChar(7, 6), 'X');
  MoveCursor(10, 5);  // the window's last cell is a valid place
  EXPECT_EQ(CursorColumn(), 10);
  SetWindow(80, 25, 80, 25);  // a one-cell window is possible
  WriteChar('Z');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CellChar(80, 25), ' ');  // written, then scrolled away at once
}

TEST_F(ConsoleTest, ColoursChangeIndependentlyAndTheNormalAttributeComesBack) {
  SetTextColor(14);
  SetBackColor(4);
  WriteChar('a');
  SetTextColor(2);  // keeps the red background
  WriteChar('b');
  SetBackColor(7);  // keeps the green foreground
  WriteChar('c');
  EXPECT_EQ(CellAttr(1, 1), 0x4E);
  EXPECT_EQ(CellAttr(2, 1), 0x42);
  EXPECT_EQ(CellAttr(3, 1), 0x72);
  RestoreNormalAttribute();
  ClearWindow();
  EXPECT_EQ(CellAttr(40, 12), 0x1E);
  EXPECT_EQ(CellChar(1, 1), ' ');
}

TEST_F(ConsoleTest, CursorScanLinesBecomeTheTerminalCursorLook) {
  struct Case {
    bool Colors;
    int Start, End;
    CursorLook Want;
  };
  const Case cases[] = {
      {true, 6, 7, CursorLook::Underline},   {true, 3, 7, CursorLook::Half},
      {true, 0, 7, CursorLook::Block},       {true, 31, 0, CursorLook::Hidden},
      {false, 11, 13, CursorLook::Underline}, {false, 8, 13, CursorLook::Half},
      {false, 0, 13, CursorLook::Block},     {false, 31, 0, CursorLook::Hidden},
      {true, 7, 6, CursorLook::Hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Colors << " " << c.Start << "," << c.End);
    Backend.Colors = c.Colors;
    InitConsole();
    EXPECT_EQ(StartupVideoMode(), c.Colors ? 3 : 7);
    BiosCursorType(static_cast<uint8_t>(c.Start), static_cast<uint8_t>(c.End));
    RenderConsole();
    EXPECT_EQ(Backend.LastLook, c.Want);
  }
}

InterruptHandler PreviousVideo;
std::string Teletype;

void RecordingHook(Registers& r) {
  if (r.AH() == 0x0E) Teletype.push_back(static_cast<char>(r.AL()));
  CallPreviousHandler(PreviousVideo, r);
}

TEST_F(ConsoleTest, TeletypeCallsGoThroughAHookInVector10hToTheScreen) {
  PreviousVideo = GetInterruptVector(0x10);
  SetInterruptVector(0x10, RecordingHook);
  for (char c : std::string("ok\r\n!")) {
    Registers r;
    r.SetAH(0x0E);
    r.SetAL(static_cast<uint8_t>(c));
    CallInterrupt(0x10, r);
  }
  SetInterruptVector(0x10, PreviousVideo);
  EXPECT_EQ(Teletype, "ok\r\n!");
  EXPECT_EQ(ScreenRow(1, 1, 2), "ok");
  EXPECT_EQ(CellChar(1, 2), '!');
  Registers unknown;
  unknown.SetAH(0x42);
  CallInterrupt(0x10, unknown);   // services the console does not know do nothing
  CallInterrupt(0x77, unknown);   // nor do empty vectors
  EXPECT_EQ(CursorColumn(), 2);
}

TEST_F(ConsoleTest, TheScreenIsShownOnlyWhenTheProgramWaits) {
  int before = Backend.Presents;
  for (int i = 0; i < 600; ++i) WriteChar('x');  // a short burst stays in memory
  EXPECT_EQ(Backend.Presents, before);
  Backend.Keys("k");
  EXPECT_FALSE(KeyWaiting());  // output since the last look: only a glance, no wait
  EXPECT_EQ(Backend.Presents, before);
  EXPECT_TRUE(KeyWaiting());   // idle: the picture goes out, then the wait brings the key
  EXPECT_EQ(Backend.Presents, before + 1);
  EXPECT_EQ(Backend.LastCursorColumn, 1 + 600 % 80);
  EXPECT_EQ(ReadKeyCode(), 'k');
  Backend.WaitFor([] { return false; }, 30);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(Backend.Presents, before + 1);  // nothing changed: nothing shown again
}

TEST_F(ConsoleTest, AnExtendedKeyIsZeroThenItsScanCode) {
  Backend.TerminalBytes("\x1b[6~q");
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 81);
  EXPECT_EQ(ReadKeyCode(), 'q');
}

TEST_F(ConsoleTest, PauseShowsThePictureFirstAndTonesReachTheBackend) {
  WriteChar('p');
  Tone(1000);
  Pause(100);
  Silence();
  EXPECT_EQ(Backend.Presents, 1);  // shown once, by the pause
  EXPECT_EQ(Backend.LastCursorColumn, 2);
  EXPECT_EQ(Backend.Events, (std::vector<HeadlessEvent>{
                                {HeadlessEvent::Tone, 1000}, {HeadlessEvent::Pause, 100}, {HeadlessEvent::Silence, 0}}));
}

TEST_F(ConsoleTest, ScreenImageIsTheVideoMemoryBlock) {
  uint8_t* image = ScreenImage();
  image[2 * (80 * 2 + 4)] = 'Q';      // column 5, row 3
  image[2 * (80 * 2 + 4) + 1] = 0x70;
  image[4000] = 0xAB;                 // the spare bytes after the cells are memory too
  EXPECT_EQ(CellChar(5, 3), 'Q');
  EXPECT_EQ(CellAttr(5, 3), 0x70);
  EXPECT_EQ(ScreenImage()[4000], 0xAB);
}

}  // namespace
