// Main menu "2" with key scripts: the captured messages paged eight lines at a
// time in the red window, one key per page, and the tone when there are none.
#include "assembler/error_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/assembler/bridge_fixture.h"

namespace {

// The window's interior: screen columns 21 to 59, rows 7 to 18.
using Interior = std::vector<std::string>;

Interior ShownInterior() {
  Interior rows;
  for (int row = 7; row <= 18; ++row) rows.push_back(ScreenRow(row, 21, 59));
  return rows;
}

// A page as it should look: the title, the given rows of text, the prompt.
Interior ErrorPage(const std::vector<std::pair<int, std::string>>& texts) {
  Interior page(12, std::string(39, ' '));
  page[0].replace(11, 17, "Liste des erreurs");
  page[11].replace(9, 21, "Appuie sur une touche");
  for (const auto& [row, text] : texts) page[row - 1].replace(0, text.size(), text);
  return page;
}

std::vector<std::pair<int, std::string>> RowsFrom(int firstRow, const std::string& stem, int from, int to) {
  std::vector<std::pair<int, std::string>> rows;
  for (int i = from; i <= to; ++i) rows.emplace_back(firstRow + i - from, stem + std::to_string(i));
  return rows;
}

std::vector<std::string> WholeScreen() {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(ScreenRow(row));
  return rows;
}

TEST_F(BridgeTest, MessagesArePagedEightLinesAtATime) {
  const std::string forty = "0123456789012345678901234567890123456789";
  struct Case {
    const char* Name;
    std::string Output;
    std::vector<Interior> Pages;
  };
  const Case cases[] = {
      {"eight lines make one page", NumberedLines("error ", 8), {ErrorPage(RowsFrom(3, "error ", 1, 8))}},
      {"nine lines make a page of eight and a page of one",
       NumberedLines("error ", 9),
       {ErrorPage(RowsFrom(3, "error ", 1, 8)), ErrorPage({{3, "error 9"}})}},
      {"a long line shows its first 40 characters over two rows",
       forty + "abcde\nnext\n",
       {ErrorPage({{3, forty.substr(0, 39)}, {4, forty.substr(39)}, {5, "next"}})}},
      {"an empty line counts as one of the eight",
       "\n" + NumberedLines("e", 8),
       {ErrorPage(RowsFrom(4, "e", 1, 7)), ErrorPage({{3, "e8"}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Output(c.Output);
    HeadlessBackend backend;
    std::vector<std::string> before, after;
    std::vector<Interior> shown;
    uint8_t attribute = 0;
    NameWorkFile(backend).Then([&] { before = WholeScreen(); }).Keys("2");
    for (size_t page = 0; page < c.Pages.size(); ++page) {
      backend.Then([&] {
        shown.push_back(ShownInterior());
        attribute = CellAttr(21, 9);
      });
      backend.Keys("x");
    }
    backend.Then([&] { after = WholeScreen(); }).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(shown, c.Pages);
    EXPECT_EQ(attribute, 0x4F) << "white on red";
    EXPECT_EQ(after, before) << "the window is gone after the last page";
  }
}

TEST_F(BridgeTest, AnExtendedKeyAtThePromptAlsoTurnsTheNextPage) {
  Output(NumberedLines("error ", 9));
  HeadlessBackend backend;
  std::vector<std::string> before, after;
  NameWorkFile(backend).Then([&] { before = WholeScreen(); }).Keys("2").Keys({0, 59}).Then([&] {
    after = WholeScreen();
  });
  backend.Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_EQ(after, before) << "the scan code of F1 answered the second page";
}

TEST_F(BridgeTest, NoMessagesSoundOnlyTheShortTone) {
  {  // an assembler that ran and printed nothing (one that cannot run says so in a line)
    Output("");
    HeadlessBackend backend;
    std::vector<std::string> before, after;
    NameWorkFile(backend).Then([&] { before = WholeScreen(); }).Keys("2").Then([&] { after = WholeScreen(); });
    backend.Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(after, before);
    const std::vector<HeadlessEvent> tone = {
        {HeadlessEvent::Tone, 1000}, {HeadlessEvent::Pause, 100}, {HeadlessEvent::Silence, 0}};
    EXPECT_NE(std::search(backend.Events.begin(), backend.Events.end(), tone.begin(), tone.end()), backend.Events.end());
  }
}

}  // namespace
