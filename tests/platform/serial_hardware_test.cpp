// The virtual 8250s and 8259 over a pseudo-terminal: registers, the line the
// BIOS set-up gives the host device, interrupt gating and in-service, the
// level-triggered retry of a byte left unread, sending under back-pressure,
// devices that are missing, busy, forbidden or hung up, and what closing
// gives back. The board is the master side of a pty.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/interrupts.h"
#include "platform/serial_line.h"
#include "tests/platform/file_access.h"
#include "tests/serial/pty_board.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;

// What the test's interrupt handler took from COM1; it runs on the receive thread.
struct HandlerLog {
  std::mutex Lock;
  std::string Bytes;
  std::atomic<int> Calls{0};
  std::atomic<int> TakeEvery{1};   // reads the data register on every n-th call only
  std::atomic<bool> SendEoi{true};
  void Reset(int takeEvery = 1, bool eoi = true) {
    std::lock_guard guard(Lock);
    Bytes.clear();
    Calls = 0;
    TakeEvery = takeEvery;
    SendEoi = eoi;
  }
  std::string Taken() {
    std::lock_guard guard(Lock);
    return Bytes;
  }
};
HandlerLog Log;

void LoggingHandler(Registers&) {
  int call = ++Log.Calls;
  if (call % Log.TakeEvery == 0) {
    uint8_t byte = PortIn(Com1);
    std::lock_guard guard(Log.Lock);
    Log.Bytes.push_back(static_cast<char>(byte));
  }
  if (Log.SendEoi) PortOut(0x20, 0x20);
}

void BiosInit(uint16_t port, uint8_t parameters) {
  Registers r;
  r.SetAH(0x00);
  r.SetAL(parameters);
  r.DX = port;
  CallInterrupt(0x14, r);
}

// The BIOS set-up, then the handler, the unmasked line, IER and MCR as a driver opens COM1.
void OpenCom1(uint8_t parameters = 0xE3, uint8_t mcr = 0x0B) {
  BiosInit(0, parameters);
  SetInterruptVector(0x0C, LoggingHandler);
  PortOut(0x21, PortIn(0x21) & 0xEF);
  PortOut(Com1 + 1, 0x01);
  PortOut(Com1 + 4, mcr);
}

void CloseCom1() {
  PortOut(0x21, PortIn(0x21) | 0x10);
  PortOut(Com1 + 1, 0);
  PortOut(Com1 + 4, 0);
}

void SendFromProgram(const std::string& bytes) {
  for (char c : bytes) {
    while ((PortIn(Com1 + 5) & 0x20) == 0) {
    }
    PortOut(Com1, static_cast<uint8_t>(c));
  }
}

class SerialHardwareTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Board.Ok());
    setenv("KORVANEL_COM1", Board.SlavePath.c_str(), 1);
    Log.Reset();
  }
  void TearDown() override { unsetenv("KORVANEL_COM1"); }
  PtyBoard Board;
};

TEST_F(SerialHardwareTest, RegistersAnswerAsAn8250AndOtherPortsReadFF) {
  RunAsProgram([] {
    for (uint16_t port : {0x000, 0x278, 0x2F7, 0x300, 0x3F7, 0x400, 0xFFFF}) {
      PortOut(port, 0x12);
      EXPECT_EQ(PortIn(port), 0xFF) << "port " << port;
    }
    PortOut(0x3FF, 0x5A);
    PortOut(0x2FF, 0xA5);
    EXPECT_EQ(PortIn(0x3FF), 0x5A) << "each UART keeps its own scratch register";
    EXPECT_EQ(PortIn(0x2FF), 0xA5);
    PortOut(Com1 + 3, 0x83);  // divisor latch open: registers 0 and 1 are the divisor
    PortOut(Com1 + 0, 0x30);
    PortOut(Com1 + 1, 0x00);
    EXPECT_EQ(PortIn(Com1 + 0), 0x30);
    PortOut(Com1 + 3, 0x03);
    EXPECT_EQ(PortIn(Com1 + 1), 0x00) << "with the latch closed register 1 is IER again";
    EXPECT_EQ(PortIn(Com1 + 2), 0x01) << "no interrupt pending";
    EXPECT_EQ(PortIn(Com1 + 5) & 0x60, 0x60) << "an unconnected transmitter is always empty";
  });
}

TEST_F(SerialHardwareTest, BiosParameterByteSetsDivisorAndLineControl) {
  struct Case {
    uint8_t Parameters;
    uint16_t Divisor;
    uint8_t LineControl;
  };
  const Case cases[] = {
      {0xE3, 12, 0x03},   // 9600 8N1
      {0xFA, 12, 0x1A},   // 9600 7E1
      {0xAE, 48, 0x0E},   // 2400 7O2
      {0x87, 96, 0x07},   // 1200 8N2
      {0x5B, 384, 0x1B},  // 300 8E1
      {0x13, 1047, 0x03}, // 110, parity code 10 means none
      {0xC0, 24, 0x00},   // 4800, five bits
      {0x21, 768, 0x01},  // 150, six bits
      {0x62, 192, 0x02},  // 600, seven bits
  };
  RunAsProgram([&] {
    for (const Case& c : cases) {
      BiosInit(0, c.Parameters);
      EXPECT_EQ(PortIn(Com1 + 3), c.LineControl) << std::hex << int(c.Parameters);
      PortOut(Com1 + 3, 0x80 | c.LineControl);
      EXPECT_EQ(PortIn(Com1 + 0) | PortIn(Com1 + 1) << 8, c.Divisor) << std::hex << int(c.Parameters);
      PortOut(Com1 + 3, c.LineControl);
    }
  });
}

TEST(SerialLineSettings, RawLineCarriesSpeedFormatAndNoFlowControl) {
  struct Case {
    LineSettings Settings;
    speed_t Speed;
    tcflag_t Size, Parity, Stop;
  };
  const Case cases[] = {
      {{9600, 8, 0, 1}, B9600, CS8, 0, 0},
      {{9600, 7, 2, 1}, B9600, CS7, PARENB, 0},
      {{2400, 7, 1, 2}, B2400, CS7, PARENB | PARODD, CSTOPB},
      {{1200, 8, 0, 2}, B1200, CS8, 0, CSTOPB},
      {{300, 8, 2, 1}, B300, CS8, PARENB, 0},
      {{110, 5, 0, 1}, B110, CS5, 0, 0},
      {{115200 / 1047, 6, 0, 1}, B110, CS6, 0, 0},  // a divisor's speed goes to the nearest host rate
  };
  for (const Case& c : cases) {
    termios t{};
    t.c_iflag = ICRNL | IXON | IXOFF | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_cflag = CRTSCTS | HUPCL;
    MakeRawLine(t, c.Settings);
    EXPECT_EQ(cfgetospeed(&t), c.Speed);
    EXPECT_EQ(cfgetispeed(&t), c.Speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.Size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.Parity);
    EXPECT_EQ(t.c_cflag & CSTOPB, c.Stop);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | IXANY | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
  }
}

TEST_F(SerialHardwareTest, BiosSetUpSetsTheHostDeviceAndClosingGivesItBack) {
  termios original;
  ASSERT_EQ(tcgetattr(Board.Slave, &original), 0);
  for (bool byShutdown : {false, true}) {
    SCOPED_TRACE(byShutdown ? "left open at the program's end" : "closed through IER and MCR");
    RunAsProgram([&] {
      OpenCom1(0xAE);  // 2400, two stop bits
      termios t;
      ASSERT_EQ(tcgetattr(Board.Slave, &t), 0);
      EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
      EXPECT_TRUE(t.c_cflag & CSTOPB);
      EXPECT_TRUE(t.c_cflag & CLOCAL);
      EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
      EXPECT_NE(flock(Board.Slave, LOCK_EX | LOCK_NB), 0) << "the line is locked while open";
      if (!byShutdown) CloseCom1();
    });
    termios after;
    ASSERT_EQ(tcgetattr(Board.Slave, &after), 0);
    EXPECT_EQ(after.c_cflag, original.c_cflag);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(flock(Board.Slave, LOCK_EX | LOCK_NB), 0) << "the lock is dropped";
    flock(Board.Slave, LOCK_UN);
  }
}

TEST_F(SerialHardwareTest, ReceiveInterruptNeedsIerOut2AndAnUnmaskedLine) {
  struct Case {
    const char* Name;
    uint8_t Ier, Mcr;
    bool Unmasked;
  };
  const Case closedGates[] = {
      {"IER off", 0x00, 0x0B, true},
      {"OUT2 off", 0x01, 0x03, true},
      {"line masked", 0x01, 0x0B, false},
  };
  RunAsProgram([&] {
    OpenCom1();
    for (const Case& c : closedGates) {
      SCOPED_TRACE(c.Name);
      Log.Reset();
      PortOut(Com1 + 1, c.Ier);
      PortOut(Com1 + 4, c.Mcr);
      PortOut(0x21, c.Unmasked ? PortIn(0x21) & 0xEF : PortIn(0x21) | 0x10);
      Board.Send("x");
      ASSERT_TRUE(WaitUntil([] { return (PortIn(Com1 + 5) & 0x01) != 0; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(Log.Calls.load(), 0);
      EXPECT_EQ(PortIn(Com1), 'x') << "a polling reader gets the byte";
      EXPECT_EQ(PortIn(Com1 + 5) & 0x01, 0);
    }
    Log.Reset();
    PortOut(Com1 + 1, 0x01);
    PortOut(Com1 + 4, 0x0B);
    PortOut(0x21, PortIn(0x21) & 0xEF);
    Board.Send("hello");
    EXPECT_TRUE(WaitUntil([] { return Log.Taken() == "hello"; }));
    CloseCom1();
  });
}

TEST_F(SerialHardwareTest, InterruptStaysInServiceUntilEndOfInterrupt) {
  RunAsProgram([&] {
    Log.Reset(1, false);
    OpenCom1();
    Board.Send("ab");
    ASSERT_TRUE(WaitUntil([] { return Log.Taken() == "a"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Log.Calls.load(), 1) << "held back while in service";
    ASSERT_TRUE(WaitUntil([] { return (PortIn(Com1 + 5) & 0x01) != 0; })) << "'b' waits in the UART";
    PortOut(0x20, 0x0B);
    EXPECT_EQ(PortIn(0x20), 0x10) << "IRQ4 in service";
    PortOut(0x20, 0x0A);
    EXPECT_EQ(PortIn(0x20), 0x10) << "and 'b' requests it";
    PortOut(0x20, 0x20);
    EXPECT_TRUE(WaitUntil([] { return Log.Taken() == "ab"; }));
    CloseCom1();
  });
}

TEST_F(SerialHardwareTest, ByteTheHandlerLeavesIsOfferedAgainUntilTaken) {
  std::string sent = CountingBytes(2000);
  RunAsProgram([&] {
    Log.Reset(2, true);
    OpenCom1();
    Board.Send(sent);
    EXPECT_TRUE(WaitUntil([&] { return Log.Taken().size() == sent.size(); }, 10000));
    EXPECT_EQ(Log.Taken(), sent);
    EXPECT_GE(Log.Calls.load(), 2 * static_cast<int>(sent.size()));
    CloseCom1();
  });
}

TEST_F(SerialHardwareTest, SendsReachTheBoardInOrderThroughBackPressure) {
  std::string sent = CountingBytes(300000);
  RunAsProgram([&] {
    OpenCom1();
    SendFromProgram("K");
    EXPECT_TRUE(WaitUntil([&] { return Board.Received() == "K"; })) << "a lone byte goes out by itself";
    Board.ForgetReceived();
    Board.HoldReading(true);
    int refused = 0;
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Board.HoldReading(false);
    });
    for (char c : sent) {
      while ((PortIn(Com1 + 5) & 0x20) == 0) ++refused;
      PortOut(Com1, static_cast<uint8_t>(c));
    }
    release.join();
    EXPECT_GT(refused, 0) << "a board that does not read makes the transmitter wait";
    EXPECT_TRUE(WaitUntil([&] { return Board.ReceivedCount() == sent.size(); }));
    EXPECT_EQ(Board.Received(), sent);
    EXPECT_EQ(PortIn(Com1 + 5) & 0x40, 0x40) << "everything sent";
    CloseCom1();
  });
}

// Bytes sent with nothing after them go out, whether a byte follows the last
// write at once (it is left to the receive thread) or after a quiet moment
// (the sender writes it itself).
TEST_F(SerialHardwareTest, LastBytesGoOutWhateverTheGapBeforeThem) {
  RunAsProgram([&] {
    OpenCom1();
    std::string expected;
    const struct { const char* Bytes; int PauseMs; } sends[] = {{"a", 0}, {"bc", 0}, {"d", 5}, {"efg", 5}, {"h", 0}};
    for (const auto& send : sends) {
      if (send.PauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(send.PauseMs));
      SendFromProgram(send.Bytes);
      expected += send.Bytes;
      EXPECT_TRUE(WaitUntil([&] { return Board.Received() == expected; })) << "after " << send.Bytes;
    }
    EXPECT_EQ(PortIn(Com1 + 5) & 0x40, 0x40) << "nothing left waiting";
    CloseCom1();
  });
}

TEST_F(SerialHardwareTest, ClosingTheLineFirstSendsWhatStillWaitsForASlowBoard) {
  std::string sent = CountingBytes(200000);
  size_t accepted = 0;
  RunAsProgram([&] {
    OpenCom1();
    Board.HoldReading(true);
    // Send until the transmitter takes no more: the host's buffer is full and ours holds the rest.
    while (accepted < sent.size() && (PortIn(Com1 + 5) & 0x20) != 0)
      PortOut(Com1, static_cast<uint8_t>(sent[accepted++]));
    EXPECT_EQ(PortIn(Com1 + 5) & 0x40, 0) << "bytes still wait to go out";
    std::thread board([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Board.HoldReading(false);  // a board that takes its time over what it is sent
    });
    CloseCom1();
    board.join();
  });
  EXPECT_TRUE(WaitUntil([&] { return Board.ReceivedCount() >= accepted; }));
  EXPECT_TRUE(Board.Received() == sent.substr(0, accepted))
      << Board.ReceivedCount() << " of " << accepted << " bytes reached the board";
}

std::string Notice(const std::string& path, const std::string& what) {
  return "\r\n*** Ligne COM1 (" + path + ") " + what + " ***\r\n";
}

TEST_F(SerialHardwareTest, UnusableDeviceGivesOneFrenchNoticeAndDropsSends) {
  ScratchDir directory;
  std::string forbidden = directory / "forbidden";
  WriteHostFile(forbidden, "");
  chmod(forbidden.c_str(), 0);
  struct Case {
    std::string Path, Reason;
  };
  std::string file = directory / "board.txt", fifo = directory / "fifo", nullLink = directory / "ttyNULL";
  WriteHostFile(file, "contents never shown\r\n");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/null", nullLink);
  const Case cases[] = {
      {directory / "no-such-tty", "peripherique absent"},
      {forbidden, "acces refuse"},
      {"/dev/null", "pas une ligne serie"},
      {file, "pas une ligne serie"},
      {fifo, "pas une ligne serie"},
      {nullLink, "pas une ligne serie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    setenv("KORVANEL_COM1", c.Path.c_str(), 1);
    PermissionBitsBind permissions;
    Log.Reset();
    RunAsProgram([&] {
      OpenCom1();
      std::string expected = Notice(c.Path, "indisponible: " + c.Reason);
      EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == expected; })) << Log.Taken();
      EXPECT_EQ(PortIn(Com1 + 5) & 0x60, 0x60);
      SendFromProgram("dropped");
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      EXPECT_EQ(Log.Taken(), expected) << "one notice, not one per look";
      CloseCom1();
    });
  }
}

TEST_F(SerialHardwareTest, BusyLineComesBackWhenTheOtherProgramLetsGo) {
  ASSERT_EQ(flock(Board.Slave, LOCK_EX | LOCK_NB), 0);
  RunAsProgram([&] {
    OpenCom1();
    std::string busy = Notice(Board.SlavePath, "indisponible: occupe par un autre programme");
    EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == busy; })) << Log.Taken();
    flock(Board.Slave, LOCK_UN);
    std::string back = busy + Notice(Board.SlavePath, "retablie");
    EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == back; }, 3000)) << Log.Taken();
    Board.Send("ok");
    EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == back + "ok"; }));
    CloseCom1();
  });
}

TEST_F(SerialHardwareTest, HungUpLineSaysSoAndReopensWhenTheDeviceReturns) {
  ScratchDir directory;
  std::string link = directory / "ttyBOARD";
  std::filesystem::create_symlink(Board.SlavePath, link);
  setenv("KORVANEL_COM1", link.c_str(), 1);
  PtyBoard second;
  ASSERT_TRUE(second.Ok());
  RunAsProgram([&] {
    OpenCom1(0x5B);  // 300 bit/s, kept for the device that returns
    Board.Send("one");
    ASSERT_TRUE(WaitUntil([] { return Log.Taken() == "one"; }));
    Board.Hangup();
    std::string lost = "one" + Notice(link, "indisponible: deconnecte");
    EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == lost; })) << Log.Taken();
    SendFromProgram("dropped");
    std::string repointed = link + ".new";
    std::filesystem::create_symlink(second.SlavePath, repointed);
    std::filesystem::rename(repointed, link);
    std::string back = lost + Notice(link, "retablie");
    EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == back; }, 3000)) << Log.Taken();
    termios t;
    ASSERT_EQ(tcgetattr(second.Slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B300));
    second.Send("two");
    SendFromProgram("Z");
    EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == back + "two"; }));
    EXPECT_TRUE(WaitUntil([&] { return second.Received() == "Z"; }));
    CloseCom1();
  });
}

// A pseudo-terminal pair that the test can close whole, so that its number
// is free for the next one the kernel hands out.
struct WholePty {
  int Master = -1, Slave = -1;
  std::string Path;
  WholePty() {
    char name[256];
    if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0) Path = name;
  }
  ~WholePty() { Close(); }
  void Close() {
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
    Master = Slave = -1;
  }
};

// A pseudo-terminal that went away stays away: the next one given its number
// is another program's terminal, whether the line names the device itself or
// a link that was left behind. A link made anew leads to the line again.
TEST_F(SerialHardwareTest, LostPseudoTerminalIsNotTakenBackWhenAnotherGetsItsNumber) {
  for (bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "a link left behind" : "the device itself");
    ScratchDir directory;
    auto lost = std::make_unique<WholePty>();
    ASSERT_FALSE(lost->Path.empty());
    std::string number = lost->Path;
    std::string path = throughLink ? (directory / "ttyBOARD").string() : number;
    if (throughLink) std::filesystem::create_symlink(number, path);
    setenv("KORVANEL_COM1", path.c_str(), 1);
    Log.Reset();
    RunAsProgram([&] {
      OpenCom1();
      lost->Close();
      std::string gone = Notice(path, "indisponible: deconnecte");
      ASSERT_TRUE(WaitUntil([&] { return Log.Taken() == gone; })) << Log.Taken();
      // The kernel gives out the lowest free number: ask until it is the lost one.
      std::vector<std::unique_ptr<WholePty>> others;
      WholePty* stranger = nullptr;
      for (int i = 0; i < 64 && stranger == nullptr; ++i) {
        others.push_back(std::make_unique<WholePty>());
        if (others.back()->Path == number) stranger = others.back().get();
      }
      if (stranger == nullptr) {
        CloseCom1();
        GTEST_SKIP() << "another program holds " << number;
      }
      termios before;
      ASSERT_EQ(tcgetattr(stranger->Slave, &before), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two looks and more
      EXPECT_EQ(Log.Taken(), gone) << "the line came back on another program's terminal";
      termios after;
      ASSERT_EQ(tcgetattr(stranger->Slave, &after), 0);
      EXPECT_EQ(after.c_cflag, before.c_cflag);
      EXPECT_EQ(after.c_lflag, before.c_lflag);
      EXPECT_EQ(flock(stranger->Slave, LOCK_EX | LOCK_NB), 0) << "the stranger's terminal is locked";
      flock(stranger->Slave, LOCK_UN);
      if (throughLink) {
        WholePty returned;
        std::string fresh = path + ".new";
        std::filesystem::create_symlink(returned.Path, fresh);
        std::filesystem::rename(fresh, path);
        std::string back = gone + Notice(path, "retablie");
        EXPECT_TRUE(WaitUntil([&] { return Log.Taken() == back; }, 3000)) << Log.Taken();
      }
      CloseCom1();
    });
  }
}

}  // namespace
