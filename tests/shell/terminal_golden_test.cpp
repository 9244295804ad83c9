// The real korvanel binary in a tmux pane of 80 by 25: the main screen the
// user sees, character for character, then "7" ends it with exit code 0 and
// nothing is left running in the pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/main_screen.h"
#include "tests/support/polling.h"
#include "tests/support/scratch.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls until condition holds or the time is up (the program runs in another process).
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 10s) {
  return PollUntil(condition, limit, 50ms);
}

TEST(RealBinary, ShowsTheMainScreenInATerminalAndEndsWithZeroOnSeven) {
  if (!OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = KORVANEL_BINARY_DIR "/korvanel";
  ASSERT_TRUE(fs::exists(binary)) << binary;

  ScratchDir scratch;
  const fs::path& directory = scratch.Path;
  WriteHostFile(directory / "CONFIG.CFG", MainScreenConfig);

  Tmux tmux{"korvanel-golden-" + std::to_string(getpid()), true};
  const std::string program = "LC_ALL=C.UTF-8 " + Quote(binary) + "; echo $? > rc";
  RunResult started =
      tmux.Command({"new-session", "-d", "-s", "main", "-x", "80", "-y", "25", "-c", directory.string(), program});
  ASSERT_EQ(started.Status, 0) << started.Output;

  std::vector<std::string> rows;
  bool shown = WaitUntil([&] {
    rows = Lines(tmux.WholeRows());
    return rows.size() >= 25 && rows[24] == ExpectedMainScreen[24] && rows[23] == ExpectedMainScreen[23];
  });
  EXPECT_TRUE(shown) << "the main screen never appeared:\n" << tmux.WholeRows();
  ASSERT_GE(rows.size(), 25u);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(rows[r], ExpectedMainScreen[r]) << "row " << r + 1;

  tmux.Keys({"7"});
  const fs::path rc = directory / "rc";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(rc) && fs::file_size(rc) > 0; })) << tmux.WholeRows();
  std::string code;
  std::ifstream(rc) >> code;
  EXPECT_EQ(code, "0");
  EXPECT_TRUE(WaitUntil([&] { return !tmux.SessionAlive(); }, 5s)) << "the pane still runs something";
}

}  // namespace
