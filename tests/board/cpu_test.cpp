// The CPU core instruction by instruction: a table per group of operations
// (results and condition codes as the reference manual gives them), then a
// sweep over every row of the shared opcode table checking that each decodes,
// takes its cycles, advances by its length and leaves alone the flags its
// row says it does not touch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/cpu.h"
#include "board/peripherals.h"
#include "m68xx/hc11_opcodes.h"

namespace {

using namespace board;

constexpr uint16_t Origin = 0x2000;
constexpr uint16_t Data = 0x0080;   // direct-page operand used by the cases
constexpr uint16_t Handler = 0x3000;  // where the vectors of the tests lead

struct Regs {
  uint8_t A = 0, B = 0;
  uint16_t X = 0, Y = 0;
  uint8_t CCR = 0;  // S X H I N Z V C
};

// A bare machine (no monitor) with code at $2000 and the vectors at Handler.
struct Cpu {
  std::unique_ptr<Machine> M = std::make_unique<Machine>();
  Cpu() {
    std::memset(M->Rom, 0xFF, sizeof M->Rom);
    for (uint16_t v = 0xFFD6; v < 0xFFFE; v += 2) M->Rom[v - RomStart] = Handler >> 8, M->Rom[v - RomStart + 1] = 0;
    PowerOn(*M);
    M->Cpu.SP = 0x01FF;
  }
  void Load(const std::vector<uint8_t>& code, uint16_t at = Origin) {
    for (size_t i = 0; i < code.size(); ++i) StoreDirect(*M, static_cast<uint16_t>(at + i), code[i]);
    M->Cpu.PC = at;
  }
  void Set(const Regs& r) {
    M->Cpu.A = r.A, M->Cpu.B = r.B, M->Cpu.X = r.X, M->Cpu.Y = r.Y, M->Cpu.CCR = r.CCR;
  }
  // Runs count instructions; returns the cycles they took.
  uint64_t Run(int count = 1) {
    uint64_t before = M->Cycles;
    for (int i = 0; i < count; ++i) Step(*M);
    return M->Cycles - before;
  }
};

std::string Show(const Regs& r) {
  char text[80];
  std::snprintf(text, sizeof text, "A=%02X B=%02X X=%04X Y=%04X CCR=%02X", r.A, r.B, r.X, r.Y, r.CCR);
  return text;
}
Regs Now(const Machine& m) { return {m.Cpu.A, m.Cpu.B, m.Cpu.X, m.Cpu.Y, m.Cpu.CCR}; }

// One instruction on registers (and the byte at $0080); registers and CCR after.
struct RegisterCase {
  const char* Name;
  std::vector<uint8_t> Code;
  Regs Before;
  Regs After;
  uint8_t Memory = 0;  // the byte at $0080 before
};

void RunCases(const std::vector<RegisterCase>& cases) {
  for (const RegisterCase& c : cases) {
    Cpu cpu;
    cpu.Load(c.Code);
    cpu.Set(c.Before);
    StoreDirect(*cpu.M, Data, c.Memory);
    cpu.Run();
    EXPECT_EQ(Show(Now(*cpu.M)), Show(c.After)) << c.Name;
  }
}

TEST(CpuArithmetic, AddSubtractCompareAndDecimalAdjust) {
  RunCases({
      {"ADDA overflows into N and V, half carry", {0x8B, 0x01}, {.A = 0x7F}, {.A = 0x80, .CCR = 0x2A}},
      {"ADDA carries out to zero", {0x8B, 0x01}, {.A = 0xFF}, {.A = 0x00, .CCR = 0x25}},
      {"ADCA adds the carry", {0x89, 0x00}, {.A = 0xFF, .CCR = 0x01}, {.A = 0x00, .CCR = 0x25}},
      {"ADDA direct", {0x9B, 0x80}, {.A = 0x10}, {.A = 0x30}, 0x20},
      {"SUBA overflows from negative to positive", {0x80, 0x01}, {.A = 0x80}, {.A = 0x7F, .CCR = 0x02}},
      {"SUBA borrows", {0x80, 0x01}, {.A = 0x00}, {.A = 0xFF, .CCR = 0x09}},
      {"SBCB subtracts the carry", {0xC2, 0x00}, {.B = 0x00, .CCR = 0x01}, {.B = 0xFF, .CCR = 0x09}},
      {"CMPA equal sets Z only", {0x81, 0x05}, {.A = 0x05}, {.A = 0x05, .CCR = 0x04}},
      {"CMPB lower sets C and N", {0xC1, 0x06}, {.B = 0x05}, {.B = 0x05, .CCR = 0x09}},
      {"NEGA of $80 overflows", {0x40}, {.A = 0x80}, {.A = 0x80, .CCR = 0x0B}},
      {"NEGB of zero clears C", {0x50}, {.B = 0x00, .CCR = 0x01}, {.B = 0x00, .CCR = 0x04}},
      {"DAA after a half carry", {0x19}, {.A = 0x11, .CCR = 0x20}, {.A = 0x17, .CCR = 0x20}},
      {"DAA past 99 carries", {0x19}, {.A = 0x9A}, {.A = 0x00, .CCR = 0x05}},
      {"ABA with half carry", {0x1B}, {.A = 0x0F, .B = 0x01}, {.A = 0x10, .B = 0x01, .CCR = 0x20}},
      {"SBA borrows", {0x10}, {.A = 0x00, .B = 0x01}, {.A = 0xFF, .B = 0x01, .CCR = 0x09}},
      {"CBA equal", {0x11}, {.A = 0x42, .B = 0x42}, {.A = 0x42, .B = 0x42, .CCR = 0x04}},
      {"INCA overflows, keeps C", {0x4C}, {.A = 0x7F, .CCR = 0x01}, {.A = 0x80, .CCR = 0x0B}},
      {"DECA overflows", {0x4A}, {.A = 0x80}, {.A = 0x7F, .CCR = 0x02}},
      {"DECB to zero", {0x5A}, {.B = 0x01}, {.B = 0x00, .CCR = 0x04}},
  });
}

TEST(CpuLogic, LogicTestsAndTransfers) {
  RunCases({
      {"ANDA to zero clears V", {0x84, 0x0F}, {.A = 0xF0, .CCR = 0x02}, {.A = 0x00, .CCR = 0x04}},
      {"ORAA sets N", {0x8A, 0x80}, {.A = 0x01}, {.A = 0x81, .CCR = 0x08}},
      {"EORA", {0x88, 0xFF}, {.A = 0x0F}, {.A = 0xF0, .CCR = 0x08}},
      {"BITA leaves A", {0x85, 0x80}, {.A = 0x7F}, {.A = 0x7F, .CCR = 0x04}},
      {"COMA sets C", {0x43}, {.A = 0x00}, {.A = 0xFF, .CCR = 0x09}},
      {"CLRA clears N V C, sets Z", {0x4F}, {.A = 0x55, .CCR = 0x0B}, {.A = 0x00, .CCR = 0x04}},
      {"TSTA clears V and C", {0x4D}, {.A = 0x80, .CCR = 0x03}, {.A = 0x80, .CCR = 0x08}},
      {"TAB", {0x16}, {.A = 0x00, .B = 0x55, .CCR = 0x02}, {.A = 0x00, .B = 0x00, .CCR = 0x04}},
      {"TBA", {0x17}, {.A = 0x00, .B = 0x80}, {.A = 0x80, .B = 0x80, .CCR = 0x08}},
      {"LDAA zero clears N and V", {0x86, 0x00}, {.A = 0x12, .CCR = 0x0A}, {.A = 0x00, .CCR = 0x04}},
      {"LDAB direct", {0xD6, 0x80}, {}, {.B = 0x9C, .CCR = 0x08}, 0x9C},
      {"TAP cannot set X", {0x06}, {.A = 0xC1}, {.A = 0xC1, .CCR = 0x81}},
      {"TPA", {0x07}, {.CCR = 0x25}, {.A = 0x25, .CCR = 0x25}},
      {"SEC keeps V", {0x0D}, {.CCR = 0x02}, {.CCR = 0x03}},
  });
}

TEST(CpuShifts, ShiftsAndRotatesSetCAndV) {
  RunCases({
      {"ASLA out of bit 7", {0x48}, {.A = 0x80}, {.A = 0x00, .CCR = 0x07}},
      {"ASLA into bit 7", {0x48}, {.A = 0x40}, {.A = 0x80, .CCR = 0x0A}},
      {"ASRA keeps the sign", {0x47}, {.A = 0x81}, {.A = 0xC0, .CCR = 0x09}},
      {"LSRA", {0x44}, {.A = 0x01}, {.A = 0x00, .CCR = 0x07}},
      {"ROLA through C", {0x49}, {.A = 0x80, .CCR = 0x01}, {.A = 0x01, .CCR = 0x03}},
      {"RORB through C", {0x56}, {.B = 0x01, .CCR = 0x01}, {.B = 0x80, .CCR = 0x09}},
      {"ASLD", {0x05}, {.A = 0x80, .B = 0x00}, {.CCR = 0x07}},
      {"LSRD", {0x04}, {.A = 0x00, .B = 0x01}, {.CCR = 0x07}},
  });
  Cpu cpu;  // memory forms write back
  cpu.Load({0x78, 0x00, 0x80});  // ASL $0080
  StoreDirect(*cpu.M, Data, 0xC0);
  cpu.M->Cpu.CCR = 0;
  cpu.Run();
  EXPECT_EQ(Peek(*cpu.M, Data), 0x80);
  EXPECT_EQ(cpu.M->Cpu.CCR, 0x09);
}

TEST(CpuWords, SixteenBitArithmeticLoadsAndIndexRegisters) {
  RunCases({
      {"ADDD overflows", {0xC3, 0x00, 0x01}, {.A = 0x7F, .B = 0xFF}, {.A = 0x80, .B = 0x00, .CCR = 0x0A}},
      {"SUBD borrows", {0x83, 0x00, 0x01}, {}, {.A = 0xFF, .B = 0xFF, .CCR = 0x09}},
      {"CPD on page $1A", {0x1A, 0x83, 0x12, 0x34}, {.A = 0x12, .B = 0x34}, {.A = 0x12, .B = 0x34, .CCR = 0x04}},
      {"CPX", {0x8C, 0x00, 0x00}, {.X = 0x8000}, {.X = 0x8000, .CCR = 0x08}},
      {"CPY on page $18", {0x18, 0x8C, 0x80, 0x01}, {.Y = 0x8000}, {.Y = 0x8000, .CCR = 0x09}},
      {"LDX negative", {0xCE, 0x80, 0x00}, {.CCR = 0x02}, {.X = 0x8000, .CCR = 0x08}},
      {"LDY", {0x18, 0xCE, 0x00, 0x01}, {}, {.Y = 0x0001}},
      {"LDD zero", {0xCC, 0x00, 0x00}, {.A = 1}, {.CCR = 0x04}},
      {"INX touches only Z", {0x08}, {.X = 0xFFFF, .CCR = 0x0B}, {.X = 0x0000, .CCR = 0x0F}},
      {"DEY", {0x18, 0x09}, {.Y = 0x0002, .CCR = 0x04}, {.Y = 0x0001}},
      {"ABX is unsigned and flagless", {0x3A}, {.B = 0xFF, .X = 0x0001}, {.B = 0xFF, .X = 0x0100}},
      {"XGDX", {0x8F}, {.A = 0x12, .B = 0x34, .X = 0x5678}, {.A = 0x56, .B = 0x78, .X = 0x1234}},
      {"XGDY", {0x18, 0x8F}, {.A = 0x12, .B = 0x34, .Y = 0x5678}, {.A = 0x56, .B = 0x78, .Y = 0x1234}},
      {"MUL", {0x3D}, {.A = 0x10, .B = 0x10}, {.A = 0x01, .B = 0x00}},
      {"MUL sets C from bit 7", {0x3D}, {.A = 0x0C, .B = 0x0B}, {.A = 0x00, .B = 0x84, .CCR = 0x01}},
      {"IDIV", {0x02}, {.A = 0x00, .B = 0x07, .X = 0x0002}, {.A = 0x00, .B = 0x01, .X = 0x0003}},
      {"IDIV by zero", {0x02}, {.A = 0x00, .B = 0x07, .X = 0x0000}, {.A = 0x00, .B = 0x07, .X = 0xFFFF, .CCR = 0x01}},
      {"FDIV one half", {0x03}, {.A = 0x00, .B = 0x01, .X = 0x0002}, {.X = 0x8000}},
      {"FDIV overflows", {0x03}, {.A = 0x00, .B = 0x02, .X = 0x0001}, {.A = 0x00, .B = 0x02, .X = 0xFFFF, .CCR = 0x02}},
      {"LDX ff,Y on page $CD", {0xCD, 0xEE, 0x00}, {.Y = 0x0080}, {.X = 0xABFF, .Y = 0x0080, .CCR = 0x08}, 0xAB},
  });
}

TEST(CpuBranches, EveryConditionTakenAndNot) {
  struct BranchCase { uint8_t Opcode; uint8_t TakenCcr; uint8_t NotTakenCcr; };
  const BranchCase cases[] = {
      {0x20, 0x00, 0x00 /* BRA: always */}, {0x22, 0x00, 0x01}, {0x23, 0x04, 0x00}, {0x24, 0x00, 0x01},
      {0x25, 0x01, 0x00}, {0x26, 0x00, 0x04}, {0x27, 0x04, 0x00}, {0x28, 0x00, 0x02}, {0x29, 0x02, 0x00},
      {0x2A, 0x00, 0x08}, {0x2B, 0x08, 0x00}, {0x2C, 0x0A, 0x08}, {0x2D, 0x08, 0x0A}, {0x2E, 0x00, 0x04},
      {0x2F, 0x02, 0x0A},
  };
  for (const BranchCase& c : cases) {
    for (bool taken : {true, false}) {
      if (c.Opcode == 0x20 && !taken) continue;
      Cpu cpu;
      cpu.Load({c.Opcode, 0x10});
      cpu.M->Cpu.CCR = taken ? c.TakenCcr : c.NotTakenCcr;
      EXPECT_EQ(cpu.Run(), 3u);
      EXPECT_EQ(cpu.M->Cpu.PC, taken ? 0x2012 : 0x2002) << std::hex << int(c.Opcode) << (taken ? " taken" : " not taken");
    }
  }
  Cpu never;
  never.Load({0x21, 0x10});  // BRN
  never.Run();
  EXPECT_EQ(never.M->Cpu.PC, 0x2002);
  Cpu back;
  back.Load({0x20, 0xFE});  // BRA * loops on itself
  back.Run();
  EXPECT_EQ(back.M->Cpu.PC, Origin);
}

TEST(CpuBits, SetClearAndBranchOnBits) {
  struct BitCase { const char* Name; std::vector<uint8_t> Code; uint8_t Before, After; uint16_t Pc; uint8_t Ccr; };
  const BitCase cases[] = {
      {"BSET sets N", {0x14, 0x80, 0x81}, 0x02, 0x83, 0x2003, 0x08},
      {"BCLR to zero", {0x15, 0x80, 0x03}, 0x03, 0x00, 0x2003, 0x04},
      {"BRSET all set: taken", {0x12, 0x80, 0x81, 0x10}, 0x83, 0x83, 0x2014, 0x00},
      {"BRSET one clear: not taken", {0x12, 0x80, 0x81, 0x10}, 0x80, 0x80, 0x2004, 0x00},
      {"BRCLR all clear: taken", {0x13, 0x80, 0x01, 0x10}, 0x80, 0x80, 0x2014, 0x00},
      {"BSET ff,Y on page $18", {0x18, 0x1C, 0x00, 0x01}, 0x00, 0x01, 0x2004, 0x00},
      {"BRCLR ff,X", {0x1F, 0x00, 0x80, 0xF0}, 0x7F, 0x7F, 0x1FF4, 0x00},
  };
  for (const BitCase& c : cases) {
    Cpu cpu;
    cpu.Load(c.Code);
    cpu.M->Cpu.X = cpu.M->Cpu.Y = Data;
    cpu.M->Cpu.CCR = 0;
    StoreDirect(*cpu.M, Data, c.Before);
    cpu.Run();
    EXPECT_EQ(Peek(*cpu.M, Data), c.After) << c.Name;
    EXPECT_EQ(cpu.M->Cpu.PC, c.Pc) << c.Name;
    EXPECT_EQ(cpu.M->Cpu.CCR, c.Ccr) << c.Name;
  }
}

TEST(CpuFlow, SubroutinesStackAndInterrupts) {
  Cpu cpu;
  // JSR $2010; at $2010: PSHX, PULY, RTS.
  cpu.Load({0xBD, 0x20, 0x10});
  cpu.Load({0x3C, 0x18, 0x38, 0x39}, 0x2010);
  cpu.M->Cpu.PC = Origin;
  cpu.M->Cpu.X = 0xBEEF;
  EXPECT_EQ(cpu.Run(), 6u);  // JSR extended
  EXPECT_EQ(cpu.M->Cpu.SP, 0x01FD);
  EXPECT_EQ(Peek(*cpu.M, 0x01FE), 0x20);  // return address, high byte first in memory
  EXPECT_EQ(Peek(*cpu.M, 0x01FF), 0x03);
  cpu.Run(2);
  EXPECT_EQ(cpu.M->Cpu.Y, 0xBEEF);
  cpu.Run();
  EXPECT_EQ(cpu.M->Cpu.PC, 0x2003);
  EXPECT_EQ(cpu.M->Cpu.SP, 0x01FF);

  // SWI stacks PC, Y, X, A, B, CCR and sets I; RTI puts them back.
  Cpu swi;
  swi.Load({0x3F});
  swi.Load({0x3B}, Handler);
  swi.M->Cpu.PC = Origin;
  swi.Set({.A = 0x11, .B = 0x22, .X = 0x3344, .Y = 0x5566, .CCR = 0x01});
  EXPECT_EQ(swi.Run(), 14u);
  EXPECT_EQ(swi.M->Cpu.PC, Handler);
  EXPECT_EQ(swi.M->Cpu.SP, 0x01FF - 9);
  const uint8_t frame[9] = {0x01, 0x22, 0x11, 0x33, 0x44, 0x55, 0x66, 0x20, 0x01};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Peek(*swi.M, static_cast<uint16_t>(0x01F7 + i)), frame[i]) << "frame byte " << i;
  EXPECT_TRUE(swi.M->Cpu.CCR & FlagI);
  swi.M->Cpu.A = 0;
  swi.Run();
  EXPECT_EQ(Show(Now(*swi.M)), Show({.A = 0x11, .B = 0x22, .X = 0x3344, .Y = 0x5566, .CCR = 0x01}));
  EXPECT_EQ(swi.M->Cpu.PC, 0x2001);

  Cpu stack;  // TSX / TXS keep SP pointing at the next free byte
  stack.Load({0x30, 0x35});
  stack.Run();
  EXPECT_EQ(stack.M->Cpu.X, 0x0200);
  stack.M->Cpu.X = 0x0100;
  stack.Run();
  EXPECT_EQ(stack.M->Cpu.SP, 0x00FF);
}

TEST(CpuTraps, IllegalOpcodesTrapWithTheirOwnAddressStacked) {
  for (const std::vector<uint8_t>& code : std::vector<std::vector<uint8_t>>{{0x41}, {0x00}, {0x18, 0x00}, {0xCD, 0x86}}) {
    Cpu cpu;
    cpu.Load(code);
    cpu.Run();
    EXPECT_EQ(cpu.M->Cpu.PC, Handler) << std::hex << int(code[0]);
    EXPECT_EQ(Peek(*cpu.M, 0x01FE), 0x20);
    EXPECT_EQ(Peek(*cpu.M, 0x01FF), 0x00) << "the stacked address is the opcode's (its prebyte's)";
  }
}

TEST(CpuTraps, WaiSleepsUntilAnInterruptAndStopNeedsSClear) {
  Cpu cpu;
  cpu.Load({0x20, 0xFE}, Handler);  // the handler: BRA *
  cpu.Load({0x3E, 0x01});  // WAI, NOP
  cpu.M->Cpu.CCR = 0x00;
  cpu.Run();
  EXPECT_EQ(cpu.M->State, CpuState::Waiting);
  EXPECT_EQ(cpu.M->Cpu.SP, 0x01FF - 9);
  // The real-time interrupt (every 8192 cycles at RTR = 0) wakes it.
  WriteRegister(*cpu.M, TMSK2, 0x40);
  RunUntil(*cpu.M, cpu.M->Cycles + 10000);
  EXPECT_EQ(cpu.M->State, CpuState::Running);
  EXPECT_EQ(Read16(*cpu.M, 0x01FF - 1), 0x2001) << "WAI stacked the address after it";
  EXPECT_EQ(cpu.M->Cpu.PC, Handler);

  Cpu stop;
  stop.Load({0xCF, 0xCF});
  stop.M->Cpu.CCR = FlagS;
  stop.Run();
  EXPECT_EQ(stop.M->State, CpuState::Running) << "STOP with S set is a NOP";
  stop.M->Cpu.CCR = 0;
  stop.Run();
  EXPECT_EQ(stop.M->State, CpuState::Stopped);
}

// Operand bytes that land in RAM for every mode: $0080 direct, $3000
// extended, X = Y = $3000 with offset 0; branches skip 4 bytes.
std::vector<uint8_t> OperandFor(m68xx::Mode mode, std::mt19937& random) {
  using m68xx::Mode;
  uint8_t any = static_cast<uint8_t>(random());
  switch (mode) {
    case Mode::Immediate8: return {any};
    case Mode::Immediate16: return {any, static_cast<uint8_t>(random())};
    case Mode::Direct: return {0x80};
    case Mode::Extended: return {0x30, 0x00};
    case Mode::IndexedX: case Mode::IndexedY: return {0x00};
    case Mode::Relative8: return {0x04};
    case Mode::BitDirect: return {0x80, any};
    case Mode::BitIndexedX: case Mode::BitIndexedY: return {0x00, any};
    case Mode::BitBranchDirect: return {0x80, any, 0x04};
    case Mode::BitBranchIndexedX: case Mode::BitBranchIndexedY: return {0x00, any, 0x04};
    default: return {};
  }
}

bool ChangesFlow(const m68xx::Opcode& row) {
  static const std::string_view flow[] = {"JMP", "JSR", "BSR", "RTS", "RTI", "SWI"};
  for (std::string_view name : flow)
    if (row.Mnemonic == name) return true;
  return row.AddressMode == m68xx::Mode::Relative8 || row.AddressMode >= m68xx::Mode::BitBranchDirect;
}

TEST(CpuTable, EveryRowDecodesTakesItsCyclesAndKeepsTheFlagsItDoesNotTouch) {
  std::mt19937 random(11);
  const char order[] = "SXHINZVC";
  for (const m68xx::Opcode& row : m68xx::Hc11Opcodes()) {
    for (int trial = 0; trial < 12; ++trial) {
      Cpu cpu;
      std::vector<uint8_t> code;
      if (row.Prebyte) code.push_back(row.Prebyte);
      code.push_back(row.Code);
      std::vector<uint8_t> operand = OperandFor(row.AddressMode, random);
      code.insert(code.end(), operand.begin(), operand.end());
      ASSERT_EQ(code.size(), row.Bytes) << row.Mnemonic;
      cpu.Load(code);
      for (uint16_t a : {uint16_t{0x80}, uint16_t{0x81}, uint16_t{0x3000}, uint16_t{0x3001}})
        StoreDirect(*cpu.M, a, static_cast<uint8_t>(random()));
      uint8_t ccr = static_cast<uint8_t>(random());
      if (row.Mnemonic == "IDIV" || row.Mnemonic == "FDIV") ccr &= 0x3F;
      cpu.Set({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0x3000, 0x3000, ccr});
      cpu.M->Cpu.SP = 0x01F0;
      EXPECT_EQ(cpu.Run(), row.Cycles) << row.Mnemonic << " mode " << int(row.AddressMode);
      if (!ChangesFlow(row)) {
        EXPECT_EQ(cpu.M->Cpu.PC, Origin + row.Bytes) << row.Mnemonic;
      }
      if (row.Flags.size() != 8 || row.Mnemonic == "RTI") continue;  // RTI's flags come from the stack
      for (int bit = 0; bit < 8; ++bit) {
        uint8_t mask = static_cast<uint8_t>(0x80 >> bit);
        bool after = cpu.M->Cpu.CCR & mask;
        char rule = row.Flags[bit];
        bool expected = rule == '1' || (rule == '-' && (ccr & mask));
        if (rule == '*') continue;
        EXPECT_EQ(after, expected) << row.Mnemonic << " flag " << order[bit] << " rule " << rule;
      }
    }
  }
}

}  // namespace
