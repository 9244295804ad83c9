// The window stack and the drawing helpers, run inside the program on the
// headless backend and checked cell by cell on the screen image.
#include "screen/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "tests/screen/run_in_program.h"

namespace {

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}
std::string Fill(int code, int count) { return std::string(count, static_cast<char>(code)); }

void FillScreen() {
  uint8_t* image = ScreenImage();
  for (int i = 0; i < VideoMemorySize; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
}

TEST(Windows, CloseWindowGivesBackTheScreenTheWindowAndTheCursor) {
  HeadlessBackend backend;
  std::vector<uint8_t> before(VideoMemorySize), after(VideoMemorySize);
  WindowRectRecord rect{};
  int column = 0, row = 0, depth = -1;
  int code = RunInProgram(backend, [&] {
    OpenWindow(5, 3, 60, 20, 1, 14);
    FillScreen();
    MoveCursor(7, 4);
    std::memcpy(before.data(), ScreenImage(), VideoMemorySize);
    OpenWindow(10, 6, 40, 12, 4, 15);
    WriteText("inside");
    ScreenImage()[VideoMemorySize - 1] ^= 0xFF;  // the spare bytes come back too
    CloseWindow();
    std::memcpy(after.data(), ScreenImage(), VideoMemorySize);
    rect = WindowRect;
    column = CursorColumn();
    row = CursorRow();
    depth = WindowStack.Depth;
    WriteChar('Z');  // lands at the cursor of the restored console window
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(before == after);
  EXPECT_EQ(rect.Left, 6);
  EXPECT_EQ(rect.Top, 4);
  EXPECT_EQ(rect.Right, 59);
  EXPECT_EQ(rect.Bottom, 19);
  EXPECT_EQ(column, 7);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(CellChar(12, 7), 'Z');
  EXPECT_EQ(CellAttr(12, 7), 0x4F) << "the colours stay those the closed window set";
}

TEST(Windows, FiveNestedWindowsOpenAndTheSixthStopsWithItsMessage) {
  HeadlessBackend backend;
  std::vector<uint8_t> beforeSixth(VideoMemorySize);
  int depth = 0;
  bool wentOn = false;
  testing::internal::CaptureStdout();
  int code = RunInProgram(backend, [&] {
    for (int k = 0; k < 5; ++k) OpenWindow(1 + 2 * k, 1 + k, 60 - 2 * k, 20 - k, 1 + k % 7, 15);
    depth = WindowStack.Depth;
    MoveCursor(2, 2);
    std::memcpy(beforeSixth.data(), ScreenImage(), VideoMemorySize);
    OpenWindow(30, 12, 35, 14, 4, 15);
    wentOn = true;
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Windows nested too deep\n") << "not on the restored terminal";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(depth, 5);
  EXPECT_FALSE(wentOn);
  ASSERT_FALSE(backend.Events.empty());
  EXPECT_EQ(backend.Events.front(), (HeadlessEvent{HeadlessEvent::Bell, 0}));
  // The fifth window's interior starts at (10,6): the message stands at its (2,2), the rest is untouched.
  const std::string message = " Windows nested too deep ";
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      int offset = ((r - 1) * 80 + c - 1) * 2;
      bool inMessage = r == 7 && c >= 11 && c < 11 + static_cast<int>(message.size());
      uint8_t expected = inMessage ? static_cast<uint8_t>(message[c - 11]) : beforeSixth[offset];
      ASSERT_EQ(CellChar(c, r), expected) << "cell " << c << "," << r;
      if (!inMessage) {
        ASSERT_EQ(CellAttr(c, r), beforeSixth[offset + 1]) << "cell " << c << "," << r;
      }
    }
  }
}

TEST(Windows, AFullScreenFrameScrollsAndLeavesTheLastCellBlankInItsColours) {
  HeadlessBackend backend;
  std::vector<uint8_t> before(VideoMemorySize), restored(VideoMemorySize);
  WindowRectRecord rect{};
  int column = 0, row = 0;
  int code = RunInProgram(backend, [&] {
    FillScreen();
    std::memcpy(before.data(), ScreenImage(), VideoMemorySize);
    OpenWindow(1, 1, 80, 25, 1, 15);
    rect = WindowRect;
    column = CursorColumn();
    row = CursorRow();
    CloseWindow();
    std::memcpy(restored.data(), ScreenImage(), VideoMemorySize);
    OpenWindow(1, 1, 80, 25, 1, 15);  // leave the frame on the screen for the checks below
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ScreenRow(1), Bytes({0xD5}) + Fill(0xCD, 78) + Bytes({0xB8}));
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(ScreenRow(r), Bytes({0xB3}) + Fill(' ', 78) + Bytes({0xB3})) << "row " << r;
  EXPECT_EQ(ScreenRow(25), Bytes({0xD4}) + Fill(0xCD, 78) + " ");
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(CellAttr(c, r), 0x1F) << "cell " << c << "," << r;
  EXPECT_EQ(rect.Left, 2);
  EXPECT_EQ(rect.Top, 2);
  EXPECT_EQ(rect.Right, 79);
  EXPECT_EQ(rect.Bottom, 24);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 1);
  EXPECT_TRUE(before == restored) << "the image saved before the scroll comes back";
}

TEST(Windows, AFrameHasDoubleHorizontalAndSingleVerticalLines) {
  HeadlessBackend backend;
  int code = RunInProgram(backend, [] { OpenWindow(10, 5, 20, 8, 4, 15); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ScreenRow(5, 10, 20), Bytes({0xD5}) + Fill(0xCD, 9) + Bytes({0xB8}));
  EXPECT_EQ(ScreenRow(6, 10, 20), Bytes({0xB3}) + Fill(' ', 9) + Bytes({0xB3}));
  EXPECT_EQ(ScreenRow(7, 10, 20), Bytes({0xB3}) + Fill(' ', 9) + Bytes({0xB3}));
  EXPECT_EQ(ScreenRow(8, 10, 20), Bytes({0xD4}) + Fill(0xCD, 9) + Bytes({0xBE}));
  EXPECT_EQ(CellAttr(15, 6), 0x4F);
  EXPECT_EQ(ScreenRow(4, 10, 20), Fill(' ', 11)) << "nothing drawn outside the frame";
}

TEST(Windows, PutTextWritesAtMost80CharactersAndWrapsLikeAnyOutput) {
  HeadlessBackend backend;
  int code = RunInProgram(backend, [] {
    OpenWindow(1, 1, 80, 25, 1, 15);  // interior: columns 2 to 79, rows 2 to 24
    PutText(1, 1, 15, std::string_view(std::string(100, 'x')));
    PutText(75, 5, 15, "abcdef");
    PutText(1, 10, 14, "c");
    MoveCursor(10, 12);
    PutText(90, 3, 15, "zz");  // outside the window: written where the cursor was
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ScreenRow(2, 2, 79), std::string(78, 'x'));
  EXPECT_EQ(ScreenRow(3, 2, 4), "xx ");
  EXPECT_EQ(ScreenRow(6, 76, 79), "abcd");
  EXPECT_EQ(ScreenRow(7, 2, 4), "ef ");
  EXPECT_EQ(CellAttr(2, 11), 0x1E) << "the given foreground on the current background";
  EXPECT_EQ(ScreenRow(13, 11, 13), "zz ");
  EXPECT_EQ(ScreenRow(4, 2, 79), std::string(78, ' '));
}

TEST(Windows, DrawDoubleBoxDrawsTheEdgesAndLeavesTheInside) {
  HeadlessBackend backend;
  int code = RunInProgram(backend, [] {
    OpenWindow(1, 1, 80, 25, 1, 15);
    PutText(4, 3, 15, "Q");
    DrawDoubleBox(3, 2, 8, 5, 14);
  });
  EXPECT_EQ(code, 0);
  // The interior starts at absolute (2,2), so the box spans columns 4 to 9 and rows 3 to 6.
  EXPECT_EQ(ScreenRow(3, 4, 9), Bytes({0xC9}) + Fill(0xCD, 4) + Bytes({0xBB}));
  EXPECT_EQ(ScreenRow(4, 4, 9), Bytes({0xBA}) + "Q   " + Bytes({0xBA}));
  EXPECT_EQ(ScreenRow(5, 4, 9), Bytes({0xBA}) + "    " + Bytes({0xBA}));
  EXPECT_EQ(ScreenRow(6, 4, 9), Bytes({0xC8}) + Fill(0xCD, 4) + Bytes({0xBC}));
  EXPECT_EQ(CellAttr(4, 3), 0x1E);
  EXPECT_EQ(CellAttr(9, 6), 0x1E);
}

// Records the cursor lines that reach the BIOS video service.
uint16_t SeenCursorLines;
InterruptHandler VideoBeforeHook;
void RecordCursorType(Registers& r) {
  if (r.AH() == 0x01) SeenCursorLines = r.CX;
  CallPreviousHandler(VideoBeforeHook, r);
}

TEST(Windows, CursorShapesUseTheScanLinesOfTheStartupVideoMode) {
  struct Case {
    bool Colors;
    uint8_t Shape;
    uint16_t Lines;
  };
  const Case cases[] = {
      {false, 0, 0x0B0D}, {false, 1, 0x080D}, {false, 2, 0x000D}, {false, 3, 0x1F00},
      {true, 0, 0x0607},  {true, 1, 0x0307},  {true, 2, 0x0007},  {true, 3, 0x1F00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colours " << c.Colors << " shape " << int(c.Shape));
    HeadlessBackend backend;
    backend.Colors = c.Colors;
    SeenCursorLines = 0xFFFF;
    int mode = 0;
    int code = RunInProgram(backend, [&] {
      mode = StartupVideoMode();
      VideoBeforeHook = GetInterruptVector(0x10);
      SetInterruptVector(0x10, RecordCursorType);
      SetCursorShape(c.Shape);
      SetInterruptVector(0x10, VideoBeforeHook);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(mode, c.Colors ? 3 : 7);
    EXPECT_EQ(SeenCursorLines, c.Lines);
  }
}

TEST(Windows, BeepIsA200HertzToneOf250Milliseconds) {
  HeadlessBackend backend;
  int code = RunInProgram(backend, [] { Beep(); });
  EXPECT_EQ(code, 0);
  const std::vector<HeadlessEvent> expected = {
      {HeadlessEvent::Tone, 200}, {HeadlessEvent::Pause, 250}, {HeadlessEvent::Silence, 0}};
  EXPECT_EQ(backend.Events, expected);
}

}  // namespace
