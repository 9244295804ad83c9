// The memory map and the peripherals of the simulated 68HC11E9: the open bus,
// reset values, the registers only the first 64 cycles may set, the EEPROM's
// PPROG sequence and its 10 ms, the counter and its flags, and the SCI
// against a line that the test plays.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "board/cpu.h"
#include "board/peripherals.h"

namespace {

using namespace board;

constexpr uint16_t Regs = 0x1000;

// A line the test feeds and reads; paced at ByteCycles (0: unpaced).
struct TestLink : SerialLink {
  std::deque<uint8_t> In;
  std::string Out;
  uint32_t Cycles = 0;
  bool ByteWaiting() override { return !In.empty(); }
  uint8_t NextByte() override { uint8_t b = In.front(); In.pop_front(); return b; }
  bool PutByte(uint8_t b) override { Out += static_cast<char>(b); return true; }
  uint32_t ByteCycles() override { return Cycles; }
};

// A machine that idles in BRA * at $2000 while the clock runs.
struct Board {
  std::unique_ptr<Machine> M = std::make_unique<Machine>();
  TestLink Link;
  Board() {
    std::memset(M->Rom, 0xFF, sizeof M->Rom);
    M->Rom[0x1FFE] = 0x20;  // reset vector: $2000
    M->Rom[0x1FFF] = 0x00;
    M->Link = &Link;
    PowerOn(*M);
    StoreDirect(*M, 0x2000, 0x20);
    StoreDirect(*M, 0x2001, 0xFE);
  }
  void RunFor(uint64_t cycles) { RunUntil(*M, M->Cycles + cycles); }
  uint8_t Get(uint8_t reg) { return Read8(*M, static_cast<uint16_t>(Regs + reg)); }
  void Put(uint8_t reg, uint8_t value) { Write8(*M, static_cast<uint16_t>(Regs + reg), value); }
};

TEST(MemoryMap, EachRangeAnswersAsOnTheEvaluationBoard) {
  Board b;
  struct Case { const char* Name; uint16_t Address; bool Keeps; };
  const Case cases[] = {
      {"internal RAM", 0x0000, true}, {"internal RAM top", 0x01FF, true},
      {"open bus above internal RAM", 0x0200, false}, {"open bus beside the registers", 0x1040, false},
      {"external RAM", 0x2000, true}, {"external RAM top", 0x7FFF, true},
      {"open bus", 0x9000, false}, {"EEPROM takes no plain writes", 0xB600, false},
      {"ROM", 0xE000, false},
  };
  for (const Case& c : cases) {
    uint8_t before = Read8(*b.M, c.Address);
    Write8(*b.M, c.Address, 0x5A);
    EXPECT_EQ(Read8(*b.M, c.Address), c.Keeps ? 0x5A : before) << c.Name;
    if (!c.Keeps) {
      EXPECT_EQ(before, 0xFF) << c.Name << " reads the pull-ups (or is blank)";
    }
  }
}

TEST(MemoryMap, RegistersComeOutOfResetAtTheirDocumentedValues) {
  Board b;
  b.M->PortEInputs = 0x00;
  const std::pair<uint8_t, uint8_t> cases[] = {
      {OPTION, 0x10}, {HPRIO, 0x25}, {INIT, 0x01}, {BPROT, 0x1F}, {CONFIG, 0x0D}, {PPROG, 0x00},
      {SCSR, 0xC0}, {SCCR2, 0x00}, {BAUD, 0x00}, {TMSK2, 0x00}, {TFLG2, 0x00}, {PORTB, 0x00},
      {PORTE, 0x00}, {SPCR, 0x04}, {TOC1, 0xFF}, {PACTL, 0x00},
  };
  for (const auto& [reg, value] : cases) EXPECT_EQ(PeekRegister(*b.M, reg), value) << "register $" << std::hex << int(reg);
  b.M->PortEInputs = 0xA5;
  EXPECT_EQ(b.Get(PORTE), 0xA5) << "port E reads its pins";
  b.Put(PORTB, 0x3C);
  EXPECT_EQ(b.Get(PORTB), 0x3C) << "port B is an output latch";
}

TEST(MemoryMap, TimeProtectedRegistersTakeWritesOnlyInTheFirst64Cycles) {
  struct Case { const char* Name; uint8_t Reg, Value, Early, Late; };
  const Case cases[] = {
      {"OPTION's IRQE DLY CR1 CR0 are protected, ADPU is not", OPTION, 0xA3, 0xA3, 0x90},
      {"TMSK2's prescaler is protected, RTII is not", TMSK2, 0x43, 0x43, 0x40},
      {"BPROT can be lowered early, only raised later", BPROT, 0x01, 0x01, 0x1F},
      {"INIT moves the RAM only early", INIT, 0x21, 0x21, 0x01},
  };
  for (const Case& c : cases) {
    Board early;
    early.Put(c.Reg, c.Value);
    EXPECT_EQ(early.Get(c.Reg), c.Early) << c.Name;
    Board late;
    late.RunFor(ProtectedCycles);
    late.Put(c.Reg, c.Value);
    EXPECT_EQ(late.Get(c.Reg), c.Late) << c.Name;
  }
  Board moved;  // INIT moves the RAM and the registers, once
  moved.Put(INIT, 0x43);
  EXPECT_EQ(Read8(*moved.M, 0x303D), 0x43) << "the registers now start at $3000";
  Write8(*moved.M, 0x4010, 0x77);
  EXPECT_EQ(Read8(*moved.M, 0x4010), 0x77) << "the internal RAM now starts at $4000";
  Write8(*moved.M, 0x303D, 0x01);
  EXPECT_EQ(Read8(*moved.M, 0x303D), 0x43) << "INIT takes one write";
}

// The PPROG sequence of the data sheet: latch, write, pump on, 10 ms, pump off.
void Program(Board& b, uint16_t address, uint8_t value, uint8_t mode, uint64_t pumpCycles) {
  b.Put(PPROG, mode | PprogLatch);
  Write8(*b.M, address, value);
  b.Put(PPROG, mode | PprogLatch | PprogPump);
  b.RunFor(pumpCycles);
  b.Put(PPROG, 0x00);
}

TEST(Eeprom, ProgrammingClearsBitsErasingSetsThemAndEachTakesTenMilliseconds) {
  Board b;
  b.Put(BPROT, 0x00);
  Program(b, 0xB600, 0x5A, 0, EepromOperationCycles);
  EXPECT_EQ(Read8(*b.M, 0xB600), 0x5A);
  Program(b, 0xB600, 0xF0, 0, EepromOperationCycles);
  EXPECT_EQ(Read8(*b.M, 0xB600), 0x50) << "programming only clears bits";
  Program(b, 0xB601, 0x00, 0, EepromOperationCycles / 2);
  EXPECT_EQ(Read8(*b.M, 0xB601), 0xFF) << "5 ms of pump are not enough";
  Program(b, 0xB600, 0x00, PprogByte | PprogErase, EepromOperationCycles);
  EXPECT_EQ(Read8(*b.M, 0xB600), 0xFF) << "a byte erase";

  // A write while the pump runs is lost; the EEPROM reads $FF while latched.
  b.Put(PPROG, PprogLatch);
  Write8(*b.M, 0xB610, 0x11);
  EXPECT_EQ(Read8(*b.M, 0xB610), 0xFF);
  b.Put(PPROG, PprogLatch | PprogPump);
  Write8(*b.M, 0xB611, 0x22);
  b.RunFor(EepromOperationCycles);
  b.Put(PPROG, 0x00);
  EXPECT_EQ(Read8(*b.M, 0xB610), 0x11);
  EXPECT_EQ(Read8(*b.M, 0xB611), 0xFF) << "the write while busy was lost";

  Program(b, 0xB620, 0x00, 0, EepromOperationCycles);
  Program(b, 0xB628, 0x00, PprogRow | PprogErase, EepromOperationCycles);
  EXPECT_EQ(Read8(*b.M, 0xB620), 0xFF) << "a row erase takes the 16 bytes";
  Program(b, 0xB700, 0x00, 0, EepromOperationCycles);
  Program(b, 0xB6FF, 0x00, PprogErase, EepromOperationCycles);
  EXPECT_EQ(Read8(*b.M, 0xB700), 0xFF) << "a bulk erase takes them all";
}

TEST(Eeprom, ProtectedBlocksKeepTheirBytes) {
  Board b;  // BPROT stays at its reset value $1F
  Program(b, 0xB600, 0x00, 0, EepromOperationCycles);
  EXPECT_EQ(Read8(*b.M, 0xB600), 0xFF);
}

TEST(Timer, CounterFlagsAndTheRealTimeInterrupt) {
  Board b;
  b.RunFor(1000);
  uint16_t count = static_cast<uint16_t>(b.Get(TCNTH) << 8 | b.Get(TCNTL));
  EXPECT_NEAR(count, 1000, 8) << "TCNT counts E cycles at prescale 1";
  EXPECT_FALSE(b.Get(TFLG2) & 0x40);
  b.RunFor(8192);
  EXPECT_TRUE(b.Get(TFLG2) & 0x40) << "RTIF after 8192 cycles at RTR = 0";
  b.Put(TFLG2, 0x40);
  EXPECT_FALSE(b.Get(TFLG2) & 0x40) << "written ones clear the flag";
  b.Put(TOC2, 0x40);
  b.Put(TOC2 + 1, 0x00);
  b.RunFor(0x4000);
  EXPECT_TRUE(b.Get(TFLG1) & 0x40) << "OC2F once TCNT passed TOC2";
  b.RunFor(65536);
  EXPECT_TRUE(b.Get(TFLG2) & 0x80) << "TOF after a roll-over";
}

TEST(Interrupts, TheFixedOrderUnlessHprioPromotesOne) {
  struct Case { const char* Name; uint8_t Psel; uint16_t Vector; };
  const Case cases[] = {
      {"RTI before the SCI at reset (PSEL = IRQ)", 0x05, 0xFFF0},
      {"PSEL = SCI", 0x04, 0xFFD6},
      {"PSEL = TOF, not pending: the fixed order", 0x00, 0xFFF0},
  };
  for (const Case& c : cases) {
    Board b;
    b.Put(SCCR2, 0x88);  // TE and TIE: TDRE asks for service
    b.Put(TMSK2, 0x40);  // RTII
    b.RunFor(9000);      // RTIF is set
    b.M->Cpu.CCR = FlagI;
    b.Put(HPRIO, static_cast<uint8_t>(0x20 | c.Psel));
    EXPECT_EQ(PendingInterruptVector(*b.M), c.Vector) << c.Name;
  }
}

TEST(Sci, SendsWhatIsWrittenAndReceivesIntoScdr) {
  Board b;
  b.Link.Cycles = 2083;  // 9600 bit/s, ten bits a character
  b.Put(SCCR2, 0x0C);
  b.Put(BAUD, 0x37);  // the slowest rate the register can name: kept, but the line's speed rules
  b.Put(SCDR, 'O');
  EXPECT_TRUE(b.Get(SCSR) & 0x80) << "TDRE: the byte went to the shifter";
  EXPECT_FALSE(b.Get(SCSR) & 0x40) << "TC: still shifting";
  b.Put(SCDR, 'K');
  EXPECT_FALSE(b.Get(SCSR) & 0x80) << "the second byte waits";
  b.RunFor(2 * 2083 + 10);
  EXPECT_EQ(b.Link.Out, "OK");
  EXPECT_EQ(b.Get(BAUD), 0x37);
  EXPECT_EQ(b.Get(SCSR) & 0xC0, 0xC0);

  b.Link.In = {'a', 'b', 'c'};
  LineInputArrived(*b.M);
  b.RunFor(10);
  EXPECT_TRUE(b.Get(SCSR) & 0x20) << "RDRF";
  EXPECT_EQ(b.Get(SCDR), 'a');
  EXPECT_FALSE(b.Get(SCSR) & 0x20) << "reading SCDR clears RDRF";
  b.RunFor(3 * 2083);
  EXPECT_TRUE(b.Get(SCSR) & 0x08) << "a byte not read in time is an overrun";
  EXPECT_EQ(b.Get(SCDR), 'b') << "the byte before the overrun stays";
}

TEST(Sci, BytesTheLineDropsAfterTheirArrivalWasDueNeverLand) {
  Board b;
  b.Link.Cycles = 2083;
  b.Put(SCCR2, 0x0C);
  b.Link.In = {'a', 'b'};
  LineInputArrived(*b.M);
  b.RunFor(10);
  EXPECT_EQ(b.Get(SCDR), 'a');
  b.Link.In.clear();  // a stop or a hang-up took the rest
  b.RunFor(3 * 2083);
  EXPECT_FALSE(b.Get(SCSR) & 0x28) << "neither a byte nor an overrun";
  b.Link.In = {'z'};
  LineInputArrived(*b.M);
  b.RunFor(2083);
  EXPECT_EQ(b.Get(SCDR), 'z');
}

TEST(Sci, AnUnpacedLineWaitsForEachByteToBeRead) {
  Board b;
  b.Put(SCCR2, 0x0C);
  b.Link.In = {'x', 'y'};
  LineInputArrived(*b.M);
  b.RunFor(100000);
  EXPECT_EQ(b.Get(SCSR) & 0x28, 0x20) << "RDRF without an overrun";
  EXPECT_EQ(b.Get(SCDR), 'x');
  b.RunFor(10);
  EXPECT_EQ(b.Get(SCDR), 'y');
}

}  // namespace
