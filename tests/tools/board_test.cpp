// The board simulator at the far end of its pseudo-terminal: S-record loads
// (back to back, with noise, with a bad checksum), the monitor's commands,
// programs run with G and what stops them, the SCI at the line's speed,
// EEPROM loads, a ROM of the user's, re-opening the line, --once, and
// waiting without spinning. Most tests run unpaced (--fast); the ones about
// the line's speed run at 9600 bit/s.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/tools/tool_support.h"

namespace {

using namespace tool_support;

class BoardTest : public ::testing::Test {
 protected:
  ScratchDir Dir;
  BoardProcess Board;

  void Start(std::vector<std::string> extra = {"--fast"}) {
    std::vector<std::string> options{"--dump", (Dir / "memory.bin").string()};
    options.insert(options.end(), extra.begin(), extra.end());
    ASSERT_TRUE(Board.Start(options)) << "the board at " KORVANEL_BINARY_DIR "/tools/board did not start";
  }

  std::string Memory() { return ReadHostFile(Dir / "memory.bin"); }

  // Types each command at the prompt in turn; its reply up to the next prompt
  // must hold the expected text.
  void ExpectReplies(const std::vector<std::pair<std::string, std::string>>& cases) {
    TerminalEnd line(Board.SlavePath);
    line.ReadUntil("> ");
    for (const auto& [typed, expected] : cases) {
      line.Send(typed);
      std::string reply = line.ReadUntil("\r\n> ");
      EXPECT_NE(reply.find(expected), std::string::npos) << typed << " gave: " << reply;
    }
  }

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
      {"Ctrl-X gives the load up", MakeRecord('1', 0x2000, {1, 2}) + "\x18", "load aborted"},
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
      {"md fffe\r", "FFF0  00 EB 00 EE 00 F1 00 F4 00 F7 00 FA 00 FD E0 00"},  // vectors into the RAM slots
      {"AB\bC\r", "What?"},  // backspace takes the B back: "AC" is unknown too
  };
  Start();
  ExpectReplies(cases);
}

TEST_F(BoardTest, StaysAliveWhenTheLineIsClosedAndOpenedAgain) {
  Start();
  {
    TerminalEnd first(Board.SlavePath);
    std::string greeting = first.ReadUntil("> ");
    EXPECT_NE(greeting.find("HELP"), std::string::npos);
    EXPECT_NE(greeting.find("RAM at 2000-7FFF"), std::string::npos) << "where programs go: " << greeting;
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
  Start({"--once", "--fast"});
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
  Start({"--link", link.string(), "--fast"});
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


// A program as S-records at addr, then S9.
std::string Program(int address, const std::vector<uint8_t>& code) {
  return MakeRecord('1', address, code) + "S9030000FC";
}

// Loads code at $2000 and runs it; returns what came back up to the prompt after it.
std::string LoadAndRun(TerminalEnd& line, const std::vector<uint8_t>& code, const std::string& after = "") {
  for (const char* reset : {"RM SP 01FF\r", "RM CCR D0\r"}) {  // as the last program may have left them
    line.Send(reset);
    line.ReadUntil("\r\n> ");
  }
  line.Send("LOAD T\r" + Program(0x2000, code));
  line.ReadUntil("\r\n> ");
  line.Send("G 2000\r");
  if (!after.empty()) {
    line.ReadUntil("G 2000\r\n");
    line.Send(after);
  }
  return line.ReadUntil("\r\n> ");
}

TEST_F(BoardTest, RunsProgramsAndReportsHowTheyStopped) {
  struct RunCase {
    const char* Name;
    std::vector<uint8_t> Code;
    std::string Typed;     // sent while the program runs
    std::string Expected;  // in what comes back
  };
  const std::vector<RunCase> cases{
      {"SWI brings the monitor back with the registers",
       {0x86, 0x41, 0xC6, 0x42, 0xCE, 0x12, 0x34, 0x3F},  // LDAA #$41  LDAB #$42  LDX #$1234  SWI
       "", "SWI at 2007\r\nPC=2008 A=41 B=42 X=1234"},
      {"what the program writes to SCDR reaches the line",
       {0x86, 0x48, 0xB7, 0x10, 0x2F, 0x3F},  // LDAA #'H  STAA SCDR  SWI
       "", "G 2000\r\nH\r\nSWI at 2005"},
      {"an illegal opcode traps", {0x01, 0x41}, "", "illegal opcode at 2001"},
      {"a write to the ROM", {0xB7, 0xE0, 0x00}, "", "write to ROM at E000\r\nPC=2000"},
      {"a stack run into the register block",
       {0x8E, 0x10, 0x3F, 0x36},  // LDS #$103F  PSHA
       "", "stack overflow into the registers at 103F\r\nPC=2003"},
      {"Ctrl-X stops a runaway program", {0x20, 0xFE}, "\x18", "stopped at 2000"},
      {"Ctrl-X stops a program in WAI with its stack as before the wait",
       {0x4F, 0x5F, 0xCE, 0x00, 0x00, 0x18, 0xCE, 0x00, 0x00, 0x3E},  // CLRA  CLRB  LDX #0  LDY #0  WAI
       "\x18", "stopped at 200A\r\nPC=200A A=00 B=00 X=0000 Y=0000 SP=01FF"},
      {"Ctrl-X reaches a program in STOP behind bytes nobody reads",
       {0x86, 0x00, 0x06, 0xCF},  // LDAA #0  TAP (S clear)  STOP
       std::string(8192, 'x') + "\x18", "stopped at 2004"},
      {"an interrupt the program did not claim",
       {0x86, 0x40, 0xB7, 0x10, 0x24, 0x0E, 0x20, 0xFE},  // LDAA #$40  STAA TMSK2  CLI  BRA *
       "", "unexpected RTI interrupt at 2006"},
  };
  Start();
  TerminalEnd line(Board.SlavePath);
  line.ReadUntil("> ");
  for (const RunCase& c : cases) {
    std::string reply = LoadAndRun(line, c.Code, c.Typed);
    EXPECT_NE(reply.find(c.Expected), std::string::npos) << c.Name << ": " << reply;
  }
  line.Send("MD 2000 2000\r");  // the monitor is itself again
  EXPECT_NE(line.ReadUntil("\r\n> ").find("2000  86 40 B7"), std::string::npos);
}

TEST_F(BoardTest, ChangesMemoryAndRegisters) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"MM 3000 12 34\r", "MM 3000 12 34\r\n> "},
      {"MD 3000 3000\r", "3000  12 34 FF"},
      {"MM 3001\r", "3001  34"},
      {"MM E000 00\r", "ROM at E000: not written"},
      {"MM 1004 5A\r", "MM 1004 5A\r\n> "},  // port B's latch
      {"MM 1004\r", "1004  5A"},
      {"MM B600 A5\r", "MM B600 A5\r\n> "},  // EEPROM, waited for
      {"MD B600 B600\r", "B600  A5 FF"},
      {"MM 3000 123\r", "What?"},
      {"RM\r", "PC=2000 A=00 B=00 X=0000 Y=0000 SP=01FF"},
      {"RM x beef\r", "X=BEEF"},
      {"RM CCR 04\r", "CCR=04"},
      {"RM Q 1\r", "What?"},
      {"RM A 123\r", "What?"},
  };
  Start();
  ExpectReplies(cases);
}

// A program that sends back each byte it receives, plus one.
const std::vector<uint8_t> EchoPlusOne{
    0xB6, 0x10, 0x2E,  // 2000 LDAA SCSR
    0x84, 0x20,        //      ANDA #RDRF
    0x27, 0xF9,        //      BEQ  2000
    0xB6, 0x10, 0x2F,  //      LDAA SCDR
    0x4C,              //      INCA
    0xF6, 0x10, 0x2E,  // 200B LDAB SCSR
    0x2A, 0xFB,        //      BPL  200B (TDRE)
    0xB7, 0x10, 0x2F,  //      STAA SCDR
    0x20, 0xEB,        //      BRA  2000
};

void SetSpeed(int fd, speed_t speed) {
  termios t;
  tcgetattr(fd, &t);
  cfsetspeed(&t, speed);
  tcsetattr(fd, TCSANOW, &t);
}

TEST_F(BoardTest, TheSciTalksThroughTheLineAtItsBitRate) {
  Start({});
  TerminalEnd line(Board.SlavePath);
  SetSpeed(line.Fd, B9600);
  line.ReadUntil("> ");
  line.Send("LOAD T\r" + Program(0x2000, EchoPlusOne));
  line.ReadUntil("\r\n> ", 10000);
  line.Send("G 2000\r");
  line.ReadUntil("G 2000\r\n");
  line.Send("HAL");
  EXPECT_EQ(line.ReadUntil("IBM"), "IBM");

  // 96 characters each way take at least 96 character times of 1.04 ms.
  std::string burst(96, 'a'), echoed(96, 'b');
  auto started = std::chrono::steady_clock::now();
  line.Send(burst);
  std::string got = line.ReadUntil(echoed, 10000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(got, echoed) << "every byte came back";
  EXPECT_GE(seconds, 0.09) << "the line carried 96 characters faster than 9600 bit/s allows";
  line.Send("\x18");
  EXPECT_NE(line.ReadUntil("\r\n> ").find("stopped at"), std::string::npos);

  // Bytes still in the SCI when SWI comes go out before the monitor speaks.
  line.Send("LOAD T\r" + Program(0x2000, {0x86, 'H', 0xB7, 0x10, 0x2F, 0x86, 'I', 0xB7, 0x10, 0x2F, 0x3F}));
  line.ReadUntil("\r\n> ", 10000);
  line.Send("G 2000\r");
  std::string reply = line.ReadUntil("\r\n> ");
  EXPECT_NE(reply.find("G 2000\r\nHI\r\nSWI at 200A"), std::string::npos) << reply;
}

// The speed is the one the other end sets, read again when it types after a
// quiet spell: MD's echo and line, 88 characters, take 0.73 s at 1200 bit/s
// (0.09 s at 9600).
TEST_F(BoardTest, TakesTheSpeedTheOtherEndSetsOnTheLine) {
  Start({});
  TerminalEnd line(Board.SlavePath);
  SetSpeed(line.Fd, B9600);
  line.ReadUntil("> ");
  SetSpeed(line.Fd, B1200);
  usleep(200 * 1000);  // the board reads the speed at most every 50 ms
  auto started = std::chrono::steady_clock::now();
  line.Send("MD 2000 2000\r");
  std::string reply = line.ReadUntil("\r\n> ", 10000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_NE(reply.find("2000  FF FF"), std::string::npos) << reply;
  EXPECT_GE(seconds, 0.5) << reply.size() << " characters went faster than 1200 bit/s carries them";
}

// 64 bytes for the EEPROM at $B600 in records of 16, back to back.
std::string EepromRecords() {
  std::string stream;
  for (int at = 0; at < 64; at += 16) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(0x30 + at + i));
    stream += MakeRecord('1', 0xB600 + at, data);
  }
  return stream + "S9030000FC";
}

TEST_F(BoardTest, EepromLoadsLoseBytesBackToBackAndKeepThemPaced) {
  Start({});
  TerminalEnd line(Board.SlavePath);
  SetSpeed(line.Fd, B9600);
  line.ReadUntil("> ");
  line.Send("LOAD T\r" + EepromRecords());
  std::string reply = line.ReadUntil("\r\n> ", 15000);
  EXPECT_NE(reply.find("verify error at B601"), std::string::npos)
      << "the byte after the first arrived while $B600 was being programmed: " << reply;

  line.Send("LOAD T\r");
  line.ReadUntil("LOAD T\r\n");
  for (char c : EepromRecords()) {  // 10 ms after each character, as KORVANEL_UPLOAD_DELAY=10 does
    line.Send(std::string(1, c));
    usleep(10 * 1000);
  }
  reply = line.ReadUntil("\r\n> ", 15000);
  EXPECT_NE(reply.find("done"), std::string::npos) << reply;
  line.Send("MD B600 B630\r");
  reply = line.ReadUntil("\r\n> ");
  EXPECT_NE(reply.find("B600  30 31 32 33"), std::string::npos) << reply;
  EXPECT_NE(reply.find("B630  60 61 62"), std::string::npos) << reply;
}

// A terminal that holds the line but reads nothing (a pager stopped, a
// program stuck) gets one wait; after it the monitor's answers are dropped
// until it reads again, so the board keeps taking input and obeys SIGTERM.
TEST_F(BoardTest, AReaderThatStopsReadingNeitherStallsTheBoardNorKeepsItFromStopping) {
  Start();
  TerminalEnd line(Board.SlavePath);
  std::string commands;
  for (int i = 0; i < 3000; ++i) commands += "HELP\r";  // about 1 MB of answers, none read
  line.Send(commands);
  kill(Board.Pid, SIGTERM);
  int status = -1;
  pid_t exited = 0;
  for (int i = 0; i < 100 && (exited = waitpid(Board.Pid, &status, WNOHANG)) == 0; ++i) usleep(100 * 1000);
  if (exited == 0) kill(Board.Pid, SIGKILL);
  else Board.Pid = -1;
  EXPECT_NE(exited, 0) << "the board did not stop within 10 s of SIGTERM";
}

// Stop signals aside, a board waiting at its prompt, in WAI or in STOP sleeps,
// even flat out (--fast), where a wait that spun would take a whole core.
TEST_F(BoardTest, SleepsAtThePromptAndWhileTheProgramWaits) {
  Start();
  TerminalEnd line(Board.SlavePath);
  line.ReadUntil("> ");
  long before = CpuTicks();
  usleep(600 * 1000);
  EXPECT_LT(CpuTicks() - before, 10) << "clock ticks used in 0.6 s at the prompt";
  const std::pair<const char*, std::vector<uint8_t>> waits[] = {
      {"WAI", {0x3E, 0x20, 0xFD}},                     // WAI  BRA *-1
      {"STOP", {0x86, 0x00, 0x06, 0xCF, 0x20, 0xFD}},  // LDAA #0  TAP (S clear)  STOP  BRA *-1
  };
  for (const auto& [name, code] : waits) {
    line.Send("LOAD T\r" + Program(0x2000, code));
    line.ReadUntil("\r\n> ");
    line.Send("G 2000\r");
    line.ReadUntil("G 2000\r\n");
    before = CpuTicks();
    usleep(600 * 1000);
    EXPECT_LT(CpuTicks() - before, 10) << "clock ticks used in 0.6 s in " << name;
    line.Send("\x18");
    EXPECT_NE(line.ReadUntil("\r\n> ").find("stopped at"), std::string::npos) << name;
  }
}

// A ROM that waits for a byte, then reports registers as hex: TMSK2 (its
// prescaler set in time, cleared too late), OPTION, HPRIO, INIT, BPROT,
// CONFIG, PORTE, PIOC and an open-bus read; then it echoes what it receives.
const char* UserRom = R"(
SCSR    EQU     $102E
SCDR    EQU     $102F
        ORG     $E000
RESET   LDAA    #$03
        STAA    $1024           TMSK2: the prescaler, while it may be set
        LDAA    #$0C
        STAA    $102D           SCCR2: transmitter and receiver on
        LDS     #$01FF
        BSR     GETC
        CLR     $1024           too late: the prescaler stays
        LDX     #REGS
NEXT    LDAB    0,X
        CMPB    #$FF
        BEQ     BUS
        PSHX
        LDX     #$1000
        ABX
        LDAA    0,X
        PULX
        BSR     HEX
        INX
        BRA     NEXT
BUS     LDAA    $9000
        BSR     HEX
ECHO    BSR     GETC
        BSR     PUTC
        BRA     ECHO
GETC    LDAA    SCSR
        ANDA    #$20
        BEQ     GETC
        LDAA    SCDR
        RTS
HEX     PSHA
        LSRA
        LSRA
        LSRA
        LSRA
        BSR     DIGIT
        PULA
        ANDA    #$0F
DIGIT   ADDA    #$30
        CMPA    #$39
        BLS     PUTC
        ADDA    #7
PUTC    TST     SCSR
        BPL     PUTC
        STAA    SCDR
        RTS
REGS    FCB     $24,$39,$3C,$3D,$35,$3F,$0A,$02,$FF
        ORG     $FFFE
        FDB     RESET
        END
)";

TEST_F(BoardTest, RunsAUserRomFromTheResetVector) {
  WriteHostFile(Dir / "rom.asm", UserRom);
  RunResult assembled = RunIn(Dir.Path, {KORVANEL_BINARY_DIR "/as11", "rom.asm"});
  ASSERT_EQ(assembled.Status, 0) << assembled.Output;
  Start({"--fast", "--rom", (Dir / "rom.s19").string(), "--port-e", "5A"});
  TerminalEnd line(Board.SlavePath);
  // A CR that arrives before the ROM has turned the receiver on is lost, as on the board.
  std::string reply;
  for (int i = 0; i < 50 && reply.find("031025011F0D5A03FF") == std::string::npos; ++i) {
    line.Send("\r");
    reply += line.ReadUntil("031025011F0D5A03FF", 100);
  }
  EXPECT_NE(reply.find("031025011F0D5A03FF"), std::string::npos) << reply;
  line.Send("ok");
  EXPECT_EQ(line.ReadUntil("ok"), "ok");
}

// A ROM that greets at reset, as many users' monitors do.
const char* GreetingRom = R"(
        ORG     $E000
RESET   LDAA    #$0C
        STAA    $102D           SCCR2: transmitter and receiver on
        LDX     #TEXT
NEXT    LDAA    0,X
        BEQ     IDLE
WAITTX  TST     $102E           TDRE
        BPL     WAITTX
        STAA    $102F
        INX
        BRA     NEXT
IDLE    BRA     IDLE
TEXT    FCC     "MYMON 2.1"
        FCB     $0D,$0A,0
        ORG     $FFFE
        FDB     RESET
)";

// The board is powered on when the line is first opened, as a board is
// switched on with its terminal attached: what the ROM says at reset is heard
// even when the terminal comes a while after the board was started.
TEST_F(BoardTest, AUserRomGreetsTheTerminalThatOpensTheLineLater) {
  WriteHostFile(Dir / "greet.asm", GreetingRom);
  RunResult assembled = RunIn(Dir.Path, {KORVANEL_BINARY_DIR "/as11", "greet.asm"});
  ASSERT_EQ(assembled.Status, 0) << assembled.Output;
  Start({"--rom", (Dir / "greet.s19").string()});
  usleep(300 * 1000);  // long enough for a ROM already running to have said it all
  TerminalEnd line(Board.SlavePath);
  EXPECT_EQ(line.ReadUntil("MYMON 2.1\r\n", 5000), "MYMON 2.1\r\n");
}

// Each refusal says why on its way out, naming the file it could not use.
TEST_F(BoardTest, RefusesToStartWithAFileItCannotUse) {
  WriteHostFile(Dir / "bad.s19", MakeRecord('1', 0xE000, {0x20, 0xFE}, 1) + "\r\n");
  WriteHostFile(Dir / "outside.s19", MakeRecord('1', 0x9000, {0x20, 0xFE}) + "\r\n");
  const std::string missingDirectory = (Dir / "no" / "such").string();
  const std::vector<std::pair<std::string, std::string>> cases{
      {"--rom", (Dir / "bad.s19").string()},
      {"--rom", (Dir / "outside.s19").string()},
      {"--rom", (Dir / "missing.s19").string()},
      {"--link", missingDirectory},
      {"--name-file", missingDirectory},
  };
  for (const auto& [option, path] : cases) {
    RunResult run = RunIn(Dir.Path, {KORVANEL_BINARY_DIR "/tools/board", "--fast", option, path});
    EXPECT_EQ(run.Status, 1) << option << " " << path;
    EXPECT_NE(run.Output.find("board: "), std::string::npos) << option << ": " << run.Output;
    EXPECT_NE(run.Output.find(path), std::string::npos) << option << ": " << run.Output;
  }
}

}  // namespace
