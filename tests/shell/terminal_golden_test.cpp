// The real korvanel binary in a tmux pane of 80 by 25: the main screen the
// user sees, character for character, then "7" ends it with exit code 0 and
// nothing is left running in the pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/main_screen.h"
#include "tests/support/polling.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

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

struct TmuxServer {
  std::string Command;  // "tmux -L <socket> -f /dev/null"
  ~TmuxServer() { std::system((Command + " kill-server >/dev/null 2>&1").c_str()); }
  std::string Capture() const { return Output(Command + " capture-pane -p -N -t korvanel 2>/dev/null"); }
  bool SessionAlive() const { return std::system((Command + " has-session -t korvanel 2>/dev/null").c_str()) == 0; }
};

TEST(RealBinary, ShowsTheMainScreenInATerminalAndEndsWithZeroOnSeven) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = KORVANEL_BINARY_DIR "/korvanel";
  ASSERT_TRUE(fs::exists(binary)) << binary;

  ScratchDir scratch;
  const fs::path& directory = scratch.Path;
  WriteHostFile(directory / "CONFIG.CFG", MainScreenConfig);

  TmuxServer tmux{"tmux -u -L korvanel-golden-" + std::to_string(getpid()) + " -f /dev/null"};
  const std::string program = "LC_ALL=C.UTF-8 " + Quote(binary) + "; echo $? > rc";
  ASSERT_EQ(std::system((tmux.Command + " new-session -d -s korvanel -x 80 -y 25 -c " + Quote(directory.string()) +
                         " " + Quote(program))
                            .c_str()),
            0);

  std::vector<std::string> rows;
  bool shown = WaitUntil([&] {
    rows = Lines(tmux.Capture());
    return rows.size() >= 25 && rows[24] == ExpectedMainScreen[24] && rows[23] == ExpectedMainScreen[23];
  });
  EXPECT_TRUE(shown) << "the main screen never appeared:\n" << tmux.Capture();
  ASSERT_GE(rows.size(), 25u);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(rows[r], ExpectedMainScreen[r]) << "row " << r + 1;

  std::system((tmux.Command + " send-keys -t korvanel 7").c_str());
  const fs::path rc = directory / "rc";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(rc) && fs::file_size(rc) > 0; })) << tmux.Capture();
  std::string code;
  std::ifstream(rc) >> code;
  EXPECT_EQ(code, "0");
  EXPECT_TRUE(WaitUntil([&] { return !tmux.SessionAlive(); }, 5s)) << "the pane still runs something";
}

}  // namespace
