// The board simulator at the far end of its pseudo-terminal: S-record loads
// (back to back, with noise, with a bad checksum), the monitor's commands,
// re-opening the line, --once, and waiting without spinning.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/tool_support.h"

namespace {

using namespace tool_support;

class BoardTest : public ::testing::Test {
 protected:
  ScratchDir Dir;
  BoardProcess Board;

  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> options{"--dump", (Dir / "memory.bin").string()};
    options.insert(options.end(), extra.begin(), extra.end());
    ASSERT_TRUE(Board.Start(options)) << "the board at " KORVANEL_BINARY_DIR "/tools/board did not start";
  }

  std::string Memory() { return ReadHostFile(Dir / "memory.bin"); }

  // The CPU time (user + system, in clock ticks) the board has used so far.
  long CpuTicks() {
    std::ifstream stat("/proc/" + std::to_string(Board.Pid) + "/stat");
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
      if (i >= 14) ticks += std::stol(field);
    return ticks;
  }
};

std::vector<uint8_t> Pattern(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
  return bytes;
}

// 4 KB in 32-byte records from 0x2000, behind an S0 header, as one stream.
std::string BackToBackProgram(const std::vector<uint8_t>& bytes) {
  std::string stream = MakeRecord('0', 0, {'d', 'e', 'm', 'o'});
  for (size_t at = 0; at < bytes.size(); at += 32)
    stream += MakeRecord('1', 0x2000 + static_cast<int>(at),
                         std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 32));
  return stream + "S9030000FC";
}

TEST_F(BoardTest, LoadsBackToBackRecordsIntoMemoryAndShowsThemWithMd) {
  Start();
  TerminalEnd line(Board.SlavePath);
  EXPECT_NE(line.ReadUntil("> ").find("> "), std::string::npos);
  std::vector<uint8_t> program = Pattern(4096);
  line.Send("LOAD T\r");
  line.Send("noise before the first record\r\n" + BackToBackProgram(program));
  std::string reply = line.ReadUntil("> ");
  EXPECT_NE(reply.find("done"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("S1"), std::string::npos) << "records must not be echoed: " << reply;

  std::string memory = Memory();
  ASSERT_EQ(memory.size(), 65536u);
  EXPECT_EQ(memory.substr(0x2000, program.size()), std::string(program.begin(), program.end()));
  EXPECT_EQ(static_cast<uint8_t>(memory[0x1FFF]), 0xFF);  // nothing outside the records changes
  EXPECT_EQ(static_cast<uint8_t>(memory[0x3000]), 0xFF);

  line.Send("MD 2000 2010\r");
  std::string dump = line.ReadUntil("\r\n> ");
  EXPECT_NE(dump.find("2000  03 0A 11 18"), std::string::npos) << dump;
  EXPECT_NE(dump.find("2010  73 7A 81 88"), std::string::npos) << dump;
}

struct LoadCase {
  const char* Name;
  std::string Stream;  // what follows LOAD T
  const char* Verdict;
};

TEST_F(BoardTest, ReportsHowEachLoadEnded) {
  const std::vector<LoadCase> cases{
      {"records on lines of their own", MakeRecord('1', 0x2000, {1, 2}) + "\r\n" + MakeRecord('9', 0, {}) + "\r\n",
       "done"},
      {"a bad checksum names its record's address",
       MakeRecord('1', 0x2000, {1, 2}) + MakeRecord('1', 0x2010, {3, 4}, 1) + "S9030000FC",
       "checksum error at 2010"},
      {"a record broken by a non-hex character", "S1052000ZZ" + MakeRecord('9', 0, {}), "rcv error"},
  };
  Start();
  TerminalEnd line(Board.SlavePath);
  line.ReadUntil("> ");
  for (const LoadCase& c : cases) {
    line.Send("LOAD T\r" + c.Stream);
    std::string reply = line.ReadUntil("\r\n> ");
    EXPECT_NE(reply.find(c.Verdict), std::string::npos) << c.Name << ": " << reply;
  }
}

TEST_F(BoardTest, AnswersTheMonitorCommands) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"help\r", "help\r\nLOAD T"},  // echoed as typed, CR as CR LF
      {"HELP\r", "MD addr"},
      {"DUMP\r", "What?"},
      {"MD 12345\r", "What?"},
      {"MD\r", "What?"},
      {"md fffe\r", "FFF0  FF FF"},
      {"AB\bC\r", "What?"},  // backspace takes the B back: "AC" is unknown too
  };
  Start();
  TerminalEnd line(Board.SlavePath);
  line.ReadUntil("> ");
  for (const auto& [typed, expected] : cases) {
    line.Send(typed);
    std::string reply = line.ReadUntil("\r\n> ");
    EXPECT_NE(reply.find(expected), std::string::npos) << typed << " gave: " << reply;
  }
}

TEST_F(BoardTest, StaysAliveWhenTheLineIsClosedAndOpenedAgain) {
  Start();
  {
    TerminalEnd first(Board.SlavePath);
    EXPECT_NE(first.ReadUntil("> ").find("HELP"), std::string::npos);
    first.Send("LOAD T\r" + MakeRecord('1', 0x4000, {0x42}) + "S9030000FC");
    EXPECT_NE(first.ReadUntil("done").find("done"), std::string::npos);
  }
  usleep(200 * 1000);
  TerminalEnd second(Board.SlavePath);
  EXPECT_NE(second.ReadUntil("> ").find("> "), std::string::npos);
  second.Send("MD 4000 4000\r");
  EXPECT_NE(second.ReadUntil("\r\n> ").find("4000  42 FF"), std::string::npos);  // memory survives
}

TEST_F(BoardTest, OnceExitsWhenTheOtherEndClosesAndLeavesTheMemoryImage) {
  Start({"--once"});
  {
    TerminalEnd line(Board.SlavePath);
    line.ReadUntil("> ");
    line.Send("LOAD\r" + MakeRecord('1', 0x0100, {0xAB, 0xCD}) + "S9030000FC");
    line.ReadUntil("done");
  }
  int status = -1;
  for (int i = 0; i < 50 && waitpid(Board.Pid, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
  ASSERT_TRUE(WIFEXITED(status)) << "the board is still running";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Board.Pid = -1;
  EXPECT_EQ(Memory().substr(0x100, 2), "\xAB\xCD");
}

TEST_F(BoardTest, LinksItsLineAtTheGivenPathAndRemovesTheLinkAtExit) {
  fs::path link = Dir / "ttyBOARD";
  Start({"--link", link.string()});
  EXPECT_EQ(fs::read_symlink(link).string(), Board.SlavePath);
  TerminalEnd line(link.string());
  EXPECT_NE(line.ReadUntil("> ").find("> "), std::string::npos);
  EXPECT_EQ(Board.Stop(), 0);
  EXPECT_FALSE(fs::is_symlink(link));
}

// With nobody on the slave the master reports a hang-up at once; a board
// that polled on it would burn a whole CPU.
TEST_F(BoardTest, WaitsWithoutSpinningWhileNobodyHoldsTheLine) {
  Start();
  { TerminalEnd visit(Board.SlavePath); visit.ReadUntil("> "); }
  long before = CpuTicks();
  usleep(600 * 1000);
  EXPECT_LT(CpuTicks() - before, 10) << "clock ticks used in 0.6 s while idle";
}

}  // namespace
