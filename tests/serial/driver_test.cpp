// The serial port driver over the virtual UART and a pseudo-terminal board:
// the BIOS parameter byte, which line is set up, what opening and closing do
// to the vector, the 8259 mask and the UART, the ring's full and wrap cases,
// lossless reception while the ring is full, and what SendText puts on the line.
#include "serial/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "settings/settings.h"
#include "tests/serial/pty_board.h"

namespace {

class SerialDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Com1Board.Ok() && Com2Board.Ok());
    setenv("KORVANEL_COM1", Com1Board.SlavePath.c_str(), 1);
    setenv("KORVANEL_COM2", Com2Board.SlavePath.c_str(), 1);
    PortOffset = 0x100;
  }
  void TearDown() override {
    unsetenv("KORVANEL_COM1");
    unsetenv("KORVANEL_COM2");
  }
  // SetupSerialLine and OpenSerialPort for COM1 at 9600 8N1.
  static void OpenCom1() {
    PortOffset = 0x100;
    SetupSerialLine("1", "9600", "N", "8", "1");
    OpenSerialPort();
  }
  PtyBoard Com1Board, Com2Board;
};

std::string TakeFromRing(size_t count, int timeoutMs = 5000) {
  std::string got;
  WaitUntil([&] {
    while (ReceiveRing.Count.load() != 0 && got.size() < count) got.push_back(static_cast<char>(RingGet()));
    return got.size() == count;
  }, timeoutMs);
  return got;
}

TEST(SerialParameters, ByteFollowsTheSettingsTexts) {
  struct Case {
    const char *Speed, *Parity, *DataBits, *StopBits;
    uint8_t Byte;
  };
  const Case cases[] = {
      {"9600", "N", "8", "1", 0xE3}, {"9600", "E", "7", "1", 0xFA}, {"2400", "O", "7", "2", 0xAE},
      {"1200", "N", "8", "2", 0x87}, {"300", "E", "8", "1", 0x5B},
      {"9600", "e", "8", "1", 0xFB},  // lowercase parity letters mean the capitals
      {"9600", "o", "8", "1", 0xEB},
      {"9600", "X", "9", "3", 0xE3},  // anything else: no parity, eight bits, one stop bit
      {"1200", "N ", "7 ", "2 ", 0x83},  // whole texts are compared: a trailing blank matches nothing
      {"19200", "N", "8", "1", 0xE3},  // a speed the BIOS cannot set gives 9600
      {"", "", "", "", 0xE3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SerialParameters(c.Speed, c.Parity, c.DataBits, c.StopBits), c.Byte)
        << c.Speed << "," << c.Parity << "," << c.DataBits << "," << c.StopBits;
}

// What reached the BIOS serial service.
struct BiosCall {
  int Port = -1, Parameters = -1;
} LastBiosCall;
void RecordBiosCall(Registers& r) { LastBiosCall = {r.DX, r.AL()}; }

TEST_F(SerialDriverTest, SetupSerialLineCallsTheBiosForThePort) {
  struct Case {
    const char* Port;
    uint16_t Offset;
    int BiosPort;
  };
  const Case cases[] = {
      {"1", 0, 0}, {"2", 0x100, 1},
      {"3", 0, 1}, {"", 0x100, 0},  // a hand-edited port: the line the driver will open
  };
  RunAsProgram([&] {
    SetInterruptVector(0x14, RecordBiosCall);
    for (const Case& c : cases) {
      PortOffset = c.Offset;
      LastBiosCall = {};
      SetupSerialLine(c.Port, "2400", "O", "7", "2");
      EXPECT_EQ(LastBiosCall.Port, c.BiosPort) << "port \"" << c.Port << "\"";
      EXPECT_EQ(LastBiosCall.Parameters, 0xAE);
    }
  });
}

void MarkerHandler(Registers&) {}

TEST_F(SerialDriverTest, OpenAndCloseSetVectorMaskAndUart) {
  struct Case {
    const char* Port;
    uint16_t Offset, Base;
    int Vector;
    uint8_t MaskBit;
  };
  const Case cases[] = {{"1", 0x100, 0x3F8, 0x0C, 0x10}, {"2", 0, 0x2F8, 0x0B, 0x08}};
  RunAsProgram([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Port);
      PortOffset = c.Offset;
      SetInterruptVector(c.Vector, MarkerHandler);
      PortOut(0x21, 0xFF);
      SetupSerialLine(c.Port, "9600", "N", "8", "1");
      PortOut(c.Base + 3, 0x83);  // left with the divisor latch open
      ReceiveRing.Count.store(5);
      ReceiveRing.WriteIndex = 6;
      ReceiveRing.Bytes[0] = 'j';
      OpenSerialPort();
      EXPECT_EQ(ReceiveRing.Count.load(), 0);
      EXPECT_EQ(ReceiveRing.ReadIndex, 1);
      EXPECT_EQ(ReceiveRing.WriteIndex, 1);
      EXPECT_EQ(ReceiveRing.Bytes[0], 0);
      EXPECT_EQ(GetInterruptVector(c.Vector), &ReceiveHandler);
      EXPECT_EQ(PortIn(0x21), 0xFF & ~c.MaskBit) << "only the port's line is unmasked";
      EXPECT_EQ(PortIn(c.Base + 3), 0x03);
      EXPECT_EQ(PortIn(c.Base + 1), 0x01);
      EXPECT_EQ(PortIn(c.Base + 4), 0x0B);
      PortOut(0x21, 0x00);
      CloseSerialPort();
      EXPECT_EQ(GetInterruptVector(c.Vector), &MarkerHandler);
      EXPECT_EQ(PortIn(0x21), c.MaskBit);
      EXPECT_EQ(PortIn(c.Base + 1), 0x00);
      EXPECT_EQ(PortIn(c.Base + 4), 0x00);
    }
  });
}

TEST_F(SerialDriverTest, FullRingHoldsTheNextByteBackUntilRoomIsMade) {
  std::string first = CountingBytes(ReceiveRingSize);
  RunAsProgram([&] {
    OpenCom1();
    Com1Board.Send(first);
    ASSERT_TRUE(WaitUntil([] { return ReceiveRing.Count.load() == ReceiveRingSize; }));
    EXPECT_EQ(ReceiveRing.WriteIndex, 1) << "back at the first position";
    EXPECT_EQ(ReceiveRing.ReadIndex, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ReceiveRing.Bytes), ReceiveRingSize), first);
    Com1Board.Send("X");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReceiveRing.Count.load(), ReceiveRingSize) << "nothing stored in a full ring";
    EXPECT_EQ(ReceiveRing.Bytes[0], static_cast<uint8_t>(first[0])) << "nothing overwritten";
    EXPECT_EQ(RingGet(), static_cast<uint8_t>(first[0]));
    ASSERT_TRUE(WaitUntil([] { return ReceiveRing.Count.load() == ReceiveRingSize; })) << "X comes in";
    EXPECT_EQ(ReceiveRing.WriteIndex, 2);
    EXPECT_EQ(ReceiveRing.Bytes[0], 'X');
    std::string rest = TakeFromRing(ReceiveRingSize);
    EXPECT_EQ(rest, first.substr(1) + "X") << "in arrival order across the wrap";
    EXPECT_EQ(ReceiveRing.ReadIndex, 2);
    EXPECT_EQ(ReceiveRing.Count.load(), 0);
    CloseSerialPort();
  });
}

TEST_F(SerialDriverTest, StreamIntoASlowReaderLosesNothing) {
  std::string sent = CountingBytes(200000);
  RunAsProgram([&] {
    OpenCom1();
    std::thread board([&] { Com1Board.Send(sent); });
    std::string got;
    while (got.size() < sent.size()) {
      std::string part = TakeFromRing(std::min<size_t>(3000, sent.size() - got.size()));
      if (part.empty()) break;
      got += part;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the ring fills meanwhile
    }
    board.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost or out of order";
    CloseSerialPort();
  });
}

// The console's waits take bytes from the line themselves while the thread
// leaves them the device; what a ring that still holds bytes does not take
// waits for the next wait, whether the console or the thread read it.
TEST_F(SerialDriverTest, StreamWhileTheForegroundWaitsForKeysLosesNothing) {
  std::string sent = CountingBytes(200000);
  std::string got;
  HeadlessBackend backend;
  backend.WaitFor([&] { return got.size() >= sent.size(); }, 30000);
  SerialTestSteps() = [&] {
    OpenCom1();  // raw from here on: the board starts only now
    std::thread board([&] {
      for (size_t at = 0; at < sent.size(); at += 700) {
        Com1Board.Send(sent.substr(at, 700));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // gaps, so that waits begin while idle
      }
    });
    struct Joined {
      std::thread& Thread;
      ~Joined() { Thread.join(); }
    } joined{board};
    // First the receive thread alone, until the ring is full; then the waits begin.
    WaitUntil([] { return ReceiveRing.Count.load() == ReceiveRingSize; });
    for (int pass = 0; got.size() < sent.size(); ++pass) {
      KeyWaiting();
      // Some passes leave the ring as it is, some take only part of it.
      int take = pass % 3 == 0 ? 0 : pass % 3 == 1 ? 300 : ReceiveRingSize;
      for (int i = 0; i < take && ReceiveRing.Count.load() != 0; ++i) got.push_back(static_cast<char>(RingGet()));
    }
    CloseSerialPort();
  };
  RunProgramEntry(backend, [] { SerialTestSteps()(); });
  SerialTestSteps() = nullptr;
  EXPECT_FALSE(backend.TimedOut);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "bytes lost or out of order";
}

TEST_F(SerialDriverTest, SendTextSendsExactlyItsCharacters) {
  RunAsProgram([&] {
    OpenCom1();
    SendText("");
    SendByte(0);
    SendText("abc");
    SendByte(0xFF);
    EXPECT_TRUE(WaitUntil([&] { return Com1Board.ReceivedCount() >= 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Com1Board.Received(), std::string("\0abc\xFF", 5));
    CloseSerialPort();
  });
}

}  // namespace
