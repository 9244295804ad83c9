// The whole program in-process on the headless backend: start-up, the main
// screen cell by cell, the keys that select nothing, the end on "7" and the
// stop when CONFIG.CFG is missing.
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "screen/windows.h"
#include "settings/settings.h"
#include "tests/shell/main_screen.h"
#include "tests/shell/shell_fixture.h"

namespace {

// An 80-column row of blanks with texts placed at absolute columns.
std::string Placed(std::vector<std::pair<int, std::string>> texts) {
  std::string row(80, ' ');
  for (auto& [column, text] : texts) row.replace(column - 1, text.size(), text);
  return row;
}

TEST_F(ShellTest, MainScreenShowsTheMenuAndTheStatusBoxInTheFrame) {
  WriteConfig(MainScreenConfig);
  HeadlessBackend backend;
  ScreenRows shown;
  std::vector<uint8_t> attributes;
  int depth = 0, column = 0, row = 0;
  CursorLook look = CursorLook::Hidden;
  backend
      .Then([&] {
        shown = CaptureScreen();
        for (int r = 1; r <= 25; ++r)
          for (int c = 1; c <= 80; ++c) attributes.push_back(CellAttr(c, r));
        depth = WindowStack.Depth;
        column = backend.LastCursorColumn;
        row = backend.LastCursorRow;
        look = backend.LastLook;
      })
      .Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(shown[r], ExpectedMainScreen[r]) << "row " << r + 1;
  EXPECT_EQ(attributes, std::vector<uint8_t>(80 * 25, 0x1F)) << "white on blue everywhere, the last cell too";
  EXPECT_EQ(column, 46) << "just after \"Votre choix:\"";
  EXPECT_EQ(row, 17);
  EXPECT_EQ(look, CursorLook::Underline);
  EXPECT_EQ(depth, 1);
}

TEST_F(ShellTest, StatusBoxShowsTheSettingsAsRead) {
  struct Case {
    const char* Name;
    const char* Config;
    std::string Row;  // absolute row 21 from column 7 to 75, inside the box
  };
  auto inside = [](std::vector<std::pair<int, std::string>> texts) { return Placed(std::move(texts)).substr(6, 69); };
  const Case cases[] = {
      {"HP stands for the Epson at 66", "vi\r\nAS9\r\n2\r\n1200\r\nE\r\n7\r\n2\r\nO\r\nHP\r\n",
       inside({{35, "AS9"}, {46, "Com2,1200,E,7,2"}, {67, "Epson"}})},
      {"EP shows HP at 68", "vi\r\nAS1\r\n1\r\n300\r\no\r\n8\r\n1\r\nN\r\nEP\r\n",
       inside({{35, "AS1"}, {46, "Com1,300,o,8,1"}, {69, "HP"}})},
      {"lower-case hp is not HP", "vi\r\nAS11\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\nhp\r\n",
       inside({{35, "AS11"}, {46, "Com1,9600,N,8,1"}, {69, "HP"}})},
      {"HP with a blank is not HP", "vi\r\nAS11\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\nHP \r\n",
       inside({{35, "AS11"}, {46, "Com1,9600,N,8,1"}, {69, "HP"}})},
      {"a file of three lines leaves the rest empty", "vi\r\nAS5\r\n1\r\n",
       inside({{35, "AS5"}, {46, "Com1,,,,"}, {69, "HP"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig(c.Config);
    HeadlessBackend backend;
    std::string row;
    backend.Then([&] { row = ScreenRowUtf8(21, 7, 75); }).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(row, c.Row);
  }
}

TEST_F(ShellTest, KeysThatSelectNothingDrawTheSameScreenAgain) {
  WriteConfig(MainScreenConfig);
  HeadlessBackend backend;
  ScreenRows first;
  std::vector<ScreenRows> later;
  const uint8_t codes[] = {'a', 'Z', 13, 27, '0', '8', '9', 0, ' '};
  backend.Then([&] { first = CaptureScreen(); });
  for (uint8_t code : codes) backend.Keys({code}).Then([&] { later.push_back(CaptureScreen()); });
  backend.Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  ASSERT_EQ(later.size(), std::size(codes));
  for (size_t i = 0; i < later.size(); ++i) EXPECT_EQ(later[i], first) << "after code " << int(codes[i]);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(first[r], ExpectedMainScreen[r]) << "row " << r + 1;
}

TEST_F(ShellTest, AnExtendedKeysScanCodeSelectsLikeTheDigit) {
  WriteConfig(MainScreenConfig);
  HeadlessBackend backend;
  std::string question;
  std::string status;
  backend.Keys({0, 52})  // an extended key whose scan code 52 is the code of "4"
      .Then([&] { question = ScreenRowUtf8(12, 21, 59); })
      .Keys("ok\r")
      .Then([&] { status = ScreenRowUtf8(StatusRow, WorkFileColumn, WorkFileColumn + 7); })
      .Keys({0, 55});  // scan code 55, the code of "7"
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_EQ(question, "Quelle est le nom du fichier de travail");
  EXPECT_EQ(status, "ok      ");
}

TEST_F(ShellTest, SevenEndsWithCodeZeroOnAScreenClearedInTheStartupAttribute) {
  WriteConfig(MainScreenConfig);
  HeadlessBackend backend;
  backend.Attribute = 0x2E;
  backend.Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(CellChar(c, r), ' ') << "cell " << c << "," << r;
      ASSERT_EQ(CellAttr(c, r), 0x2E) << "cell " << c << "," << r;
    }
  }
}

TEST_F(ShellTest, AMissingConfigStopsWithError2BeforeAnyMainScreen) {
  HeadlessBackend backend;
  backend.Attribute = 0x07;
  bool waitedForKey = false;
  backend.Then([&] { waitedForKey = true; }).Keys("7");
  testing::internal::CaptureStdout();
  int code = RunKorvanel(backend);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(printed.rfind("Runtime error 002 at ", 0), 0u) << printed;
  EXPECT_FALSE(waitedForKey);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(ScreenRowUtf8(r), std::string(80, ' ')) << "row " << r;
}

}  // namespace
