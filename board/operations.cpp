// The operations of the 68HC11 instruction set, one small function each (a
// template where the same operation works on A, B, D, X, Y or SP), with the
// condition codes as the reference manual gives them. The table at the end
// names each by its mnemonic; the CPU core finds them through the opcode table.
#include <array>

#include "board/cpu.h"

namespace board {

namespace {

using Op = const Operand&;

// ---- Registers as template arguments ---------------------------------------------

struct RegA { static uint8_t Get(Machine& m) { return m.Cpu.A; } static void Set(Machine& m, uint8_t v) { m.Cpu.A = v; } };
struct RegB { static uint8_t Get(Machine& m) { return m.Cpu.B; } static void Set(Machine& m, uint8_t v) { m.Cpu.B = v; } };
struct RegD { static uint16_t Get(Machine& m) { return m.Cpu.D(); } static void Set(Machine& m, uint16_t v) { m.Cpu.SetD(v); } };
struct RegX { static uint16_t Get(Machine& m) { return m.Cpu.X; } static void Set(Machine& m, uint16_t v) { m.Cpu.X = v; } };
struct RegY { static uint16_t Get(Machine& m) { return m.Cpu.Y; } static void Set(Machine& m, uint16_t v) { m.Cpu.Y = v; } };
struct RegS { static uint16_t Get(Machine& m) { return m.Cpu.SP; } static void Set(Machine& m, uint16_t v) { m.Cpu.SP = v; } };

// ---- Condition codes ------------------------------------------------------------------

void SetNz8(Machine& m, uint8_t r) {
  SetFlag(m, FlagN, r & 0x80);
  SetFlag(m, FlagZ, r == 0);
}
void SetNz16(Machine& m, uint16_t r) {
  SetFlag(m, FlagN, r & 0x8000);
  SetFlag(m, FlagZ, r == 0);
}
void SetNzv0(Machine& m, uint8_t r) { SetNz8(m, r); SetFlag(m, FlagV, false); }

uint8_t Add8(Machine& m, uint8_t x, uint8_t y, bool carryIn, bool halfCarry = true) {
  unsigned sum = x + y + (carryIn ? 1u : 0u);
  uint8_t r = static_cast<uint8_t>(sum);
  if (halfCarry) SetFlag(m, FlagH, ((x & 0x0F) + (y & 0x0F) + (carryIn ? 1 : 0)) > 0x0F);
  SetNz8(m, r);
  SetFlag(m, FlagV, (~(x ^ y) & (x ^ r)) & 0x80);
  SetFlag(m, FlagC, sum > 0xFF);
  return r;
}
uint8_t Sub8(Machine& m, uint8_t x, uint8_t y, bool borrowIn) {
  int difference = x - y - (borrowIn ? 1 : 0);
  uint8_t r = static_cast<uint8_t>(difference);
  SetNz8(m, r);
  SetFlag(m, FlagV, ((x ^ y) & (x ^ r)) & 0x80);
  SetFlag(m, FlagC, difference < 0);
  return r;
}
uint16_t Add16(Machine& m, uint16_t x, uint16_t y) {
  uint32_t sum = uint32_t{x} + y;
  uint16_t r = static_cast<uint16_t>(sum);
  SetNz16(m, r);
  SetFlag(m, FlagV, (~(x ^ y) & (x ^ r)) & 0x8000);
  SetFlag(m, FlagC, sum > 0xFFFF);
  return r;
}
uint16_t Sub16(Machine& m, uint16_t x, uint16_t y) {
  int32_t difference = int32_t{x} - y;
  uint16_t r = static_cast<uint16_t>(difference);
  SetNz16(m, r);
  SetFlag(m, FlagV, ((x ^ y) & (x ^ r)) & 0x8000);
  SetFlag(m, FlagC, difference < 0);
  return r;
}

uint8_t Operand8(Machine& m, Op o) { return Read8(m, o.Address); }
uint16_t Operand16(Machine& m, Op o) { return Read16(m, o.Address); }

// ---- Accumulator and memory arithmetic ------------------------------------------------

template <class R> void Load8(Machine& m, Op o) { uint8_t v = Operand8(m, o); R::Set(m, v); SetNzv0(m, v); }
template <class R> void Store8(Machine& m, Op o) { uint8_t v = R::Get(m); Write8(m, o.Address, v); SetNzv0(m, v); }
template <class R> void Add(Machine& m, Op o) { R::Set(m, Add8(m, R::Get(m), Operand8(m, o), false)); }
template <class R> void AddCarry(Machine& m, Op o) { R::Set(m, Add8(m, R::Get(m), Operand8(m, o), Flag(m, FlagC))); }
template <class R> void Subtract(Machine& m, Op o) { R::Set(m, Sub8(m, R::Get(m), Operand8(m, o), false)); }
template <class R> void SubtractCarry(Machine& m, Op o) { R::Set(m, Sub8(m, R::Get(m), Operand8(m, o), Flag(m, FlagC))); }
template <class R> void Compare(Machine& m, Op o) { Sub8(m, R::Get(m), Operand8(m, o), false); }
template <class R> void And(Machine& m, Op o) { uint8_t v = R::Get(m) & Operand8(m, o); R::Set(m, v); SetNzv0(m, v); }
template <class R> void BitTest(Machine& m, Op o) { SetNzv0(m, R::Get(m) & Operand8(m, o)); }
template <class R> void Or(Machine& m, Op o) { uint8_t v = R::Get(m) | Operand8(m, o); R::Set(m, v); SetNzv0(m, v); }
template <class R> void ExclusiveOr(Machine& m, Op o) { uint8_t v = R::Get(m) ^ Operand8(m, o); R::Set(m, v); SetNzv0(m, v); }

template <class R> void Load16(Machine& m, Op o) {
  uint16_t v = Operand16(m, o);
  R::Set(m, v);
  SetNz16(m, v);
  SetFlag(m, FlagV, false);
}
template <class R> void Store16(Machine& m, Op o) {
  uint16_t v = R::Get(m);
  Write16(m, o.Address, v);
  SetNz16(m, v);
  SetFlag(m, FlagV, false);
}
void AddD(Machine& m, Op o) { m.Cpu.SetD(Add16(m, m.Cpu.D(), Operand16(m, o))); }
void SubtractD(Machine& m, Op o) { m.Cpu.SetD(Sub16(m, m.Cpu.D(), Operand16(m, o))); }
template <class R> void Compare16(Machine& m, Op o) { Sub16(m, R::Get(m), Operand16(m, o)); }

// ---- Read-modify-write on memory, A or B --------------------------------------------------

using Unary = uint8_t (*)(Machine&, uint8_t);

uint8_t Negate(Machine& m, uint8_t v) {
  uint8_t r = static_cast<uint8_t>(-v);
  SetNz8(m, r);
  SetFlag(m, FlagV, r == 0x80);
  SetFlag(m, FlagC, r != 0);
  return r;
}
uint8_t Complement(Machine& m, uint8_t v) { uint8_t r = static_cast<uint8_t>(~v); SetNzv0(m, r); SetFlag(m, FlagC, true); return r; }
uint8_t Increment(Machine& m, uint8_t v) { uint8_t r = static_cast<uint8_t>(v + 1); SetNz8(m, r); SetFlag(m, FlagV, v == 0x7F); return r; }
uint8_t Decrement(Machine& m, uint8_t v) { uint8_t r = static_cast<uint8_t>(v - 1); SetNz8(m, r); SetFlag(m, FlagV, v == 0x80); return r; }
uint8_t Clear(Machine& m, uint8_t) { SetNzv0(m, 0); SetFlag(m, FlagC, false); return 0; }
uint8_t Test(Machine& m, uint8_t v) { SetNzv0(m, v); SetFlag(m, FlagC, false); return v; }
// Shifts: C is the bit shifted out, V is N exclusive-or C after the shift.
uint8_t ShiftResult(Machine& m, uint8_t r, bool carry) {
  SetNz8(m, r);
  SetFlag(m, FlagC, carry);
  SetFlag(m, FlagV, ((r & 0x80) != 0) != carry);
  return r;
}
uint8_t ShiftLeft(Machine& m, uint8_t v) { return ShiftResult(m, static_cast<uint8_t>(v << 1), v & 0x80); }
uint8_t ShiftRightArithmetic(Machine& m, uint8_t v) { return ShiftResult(m, static_cast<uint8_t>((v >> 1) | (v & 0x80)), v & 1); }
uint8_t ShiftRightLogical(Machine& m, uint8_t v) { return ShiftResult(m, static_cast<uint8_t>(v >> 1), v & 1); }
uint8_t RotateLeft(Machine& m, uint8_t v) { return ShiftResult(m, static_cast<uint8_t>((v << 1) | (Flag(m, FlagC) ? 1 : 0)), v & 0x80); }
uint8_t RotateRight(Machine& m, uint8_t v) { return ShiftResult(m, static_cast<uint8_t>((v >> 1) | (Flag(m, FlagC) ? 0x80 : 0)), v & 1); }

template <Unary F> void OnMemory(Machine& m, Op o) { Write8(m, o.Address, F(m, Read8(m, o.Address))); }
template <Unary F, class R> void OnAccumulator(Machine& m, Op) { R::Set(m, F(m, R::Get(m))); }
void TestMemory(Machine& m, Op o) { Test(m, Read8(m, o.Address)); }
template <class R> void TestAccumulator(Machine& m, Op) { Test(m, R::Get(m)); }

void ShiftLeftD(Machine& m, Op) {
  uint16_t d = m.Cpu.D(), r = static_cast<uint16_t>(d << 1);
  m.Cpu.SetD(r);
  SetNz16(m, r);
  SetFlag(m, FlagC, d & 0x8000);
  SetFlag(m, FlagV, ((r & 0x8000) != 0) != ((d & 0x8000) != 0));
}
void ShiftRightD(Machine& m, Op) {
  uint16_t d = m.Cpu.D(), r = static_cast<uint16_t>(d >> 1);
  m.Cpu.SetD(r);
  SetNz16(m, r);
  SetFlag(m, FlagC, d & 1);
  SetFlag(m, FlagV, d & 1);  // N is 0, so V = C
}

// ---- Between registers ----------------------------------------------------------------

void AddBToA(Machine& m, Op) { m.Cpu.A = Add8(m, m.Cpu.A, m.Cpu.B, false); }
void SubtractBFromA(Machine& m, Op) { m.Cpu.A = Sub8(m, m.Cpu.A, m.Cpu.B, false); }
void CompareAWithB(Machine& m, Op) { Sub8(m, m.Cpu.A, m.Cpu.B, false); }
template <class R> void AddBToIndex(Machine& m, Op) { R::Set(m, static_cast<uint16_t>(R::Get(m) + m.Cpu.B)); }
void TransferAToB(Machine& m, Op) { m.Cpu.B = m.Cpu.A; SetNzv0(m, m.Cpu.B); }
void TransferBToA(Machine& m, Op) { m.Cpu.A = m.Cpu.B; SetNzv0(m, m.Cpu.A); }
void TransferAToCcr(Machine& m, Op) {
  // X can be cleared but never set by software.
  uint8_t keepX = m.Cpu.CCR & m.Cpu.A & FlagX;
  m.Cpu.CCR = static_cast<uint8_t>((m.Cpu.A & ~FlagX) | keepX);
  RequestAttention(m);
}
void TransferCcrToA(Machine& m, Op) { m.Cpu.A = m.Cpu.CCR; }
template <class R> void TransferStackToIndex(Machine& m, Op) { R::Set(m, static_cast<uint16_t>(m.Cpu.SP + 1)); }
template <class R> void TransferIndexToStack(Machine& m, Op) { m.Cpu.SP = static_cast<uint16_t>(R::Get(m) - 1); }
template <class R> void ExchangeDWithIndex(Machine& m, Op) {
  uint16_t d = m.Cpu.D();
  m.Cpu.SetD(R::Get(m));
  R::Set(m, d);
}
template <class R> void IncrementIndex(Machine& m, Op) { R::Set(m, static_cast<uint16_t>(R::Get(m) + 1)); SetFlag(m, FlagZ, R::Get(m) == 0); }
template <class R> void DecrementIndex(Machine& m, Op) { R::Set(m, static_cast<uint16_t>(R::Get(m) - 1)); SetFlag(m, FlagZ, R::Get(m) == 0); }
void IncrementStack(Machine& m, Op) { ++m.Cpu.SP; }
void DecrementStack(Machine& m, Op) { --m.Cpu.SP; }

void Multiply(Machine& m, Op) {
  uint16_t d = static_cast<uint16_t>(m.Cpu.A * m.Cpu.B);
  m.Cpu.SetD(d);
  SetFlag(m, FlagC, d & 0x80);  // so that ADCA #0 rounds the high byte
}
void IntegerDivide(Machine& m, Op) {
  uint16_t n = m.Cpu.D(), divisor = m.Cpu.X;
  SetFlag(m, FlagV, false);
  SetFlag(m, FlagC, divisor == 0);
  if (divisor == 0) {
    m.Cpu.X = 0xFFFF;
  } else {
    m.Cpu.X = static_cast<uint16_t>(n / divisor);
    m.Cpu.SetD(static_cast<uint16_t>(n % divisor));
  }
  SetFlag(m, FlagZ, m.Cpu.X == 0);
}
void FractionalDivide(Machine& m, Op) {
  uint16_t n = m.Cpu.D(), divisor = m.Cpu.X;
  SetFlag(m, FlagC, divisor == 0);
  SetFlag(m, FlagV, divisor <= n);
  if (divisor <= n) {
    m.Cpu.X = 0xFFFF;
  } else {
    uint32_t scaled = uint32_t{n} << 16;
    m.Cpu.X = static_cast<uint16_t>(scaled / divisor);
    m.Cpu.SetD(static_cast<uint16_t>(scaled % divisor));
  }
  SetFlag(m, FlagZ, m.Cpu.X == 0);
}
void DecimalAdjust(Machine& m, Op) {
  uint8_t a = m.Cpu.A, correction = 0;
  bool carry = Flag(m, FlagC);
  if (Flag(m, FlagH) || (a & 0x0F) > 9) correction |= 0x06;
  if (carry || a > 0x99) correction |= 0x60;
  unsigned sum = a + correction;
  m.Cpu.A = static_cast<uint8_t>(sum);
  SetNz8(m, m.Cpu.A);
  SetFlag(m, FlagC, carry || (correction & 0x60));
}

// ---- Condition code bits --------------------------------------------------------------

template <uint8_t F, bool On> void SetCondition(Machine& m, Op) {
  SetFlag(m, F, On);
  if (F == FlagI && !On) RequestAttention(m);  // an interrupt may be waiting
}

// ---- Stack and flow -------------------------------------------------------------------

template <class R> void Push(Machine& m, Op) { Push8(m, R::Get(m)); }
template <class R> void Pull(Machine& m, Op) { R::Set(m, Pull8(m)); }
template <class R> void PushIndex(Machine& m, Op) { Push16(m, R::Get(m)); }
template <class R> void PullIndex(Machine& m, Op) { R::Set(m, Pull16(m)); }

void Jump(Machine& m, Op o) { m.Cpu.PC = o.Address; }
void JumpToSubroutine(Machine& m, Op o) { Push16(m, m.Cpu.PC); m.Cpu.PC = o.Address; }
void ReturnFromSubroutine(Machine& m, Op) { m.Cpu.PC = Pull16(m); }
void ReturnFromInterrupt(Machine& m, Op) {
  uint8_t ccr = Pull8(m);
  m.Cpu.CCR = static_cast<uint8_t>((ccr & ~FlagX) | (ccr & m.Cpu.CCR & FlagX));  // X is never set again
  m.Cpu.B = Pull8(m);
  m.Cpu.A = Pull8(m);
  m.Cpu.X = Pull16(m);
  m.Cpu.Y = Pull16(m);
  m.Cpu.PC = Pull16(m);
  RequestAttention(m);
}
void SoftwareInterrupt(Machine& m, Op) { EnterInterrupt(m, 0xFFF6); m.Cycles -= 12; }
void WaitForInterrupt(Machine& m, Op) {
  StackRegisters(m);  // now, so that the interrupt is answered at once
  m.WaitStacked = true;
  m.State = CpuState::Waiting;
  RequestAttention(m);
}
void StopClocks(Machine& m, Op) {
  if (Flag(m, FlagS)) return;  // S set: STOP is a NOP
  m.State = CpuState::Stopped;
  RequestAttention(m);
}
void NoOperation(Machine&, Op) {}

using Condition = bool (*)(uint8_t ccr);
template <Condition C> void Branch(Machine& m, Op o) {
  if (C(m.Cpu.CCR)) m.Cpu.PC = o.Address;
}
void BranchToSubroutine(Machine& m, Op o) { Push16(m, m.Cpu.PC); m.Cpu.PC = o.Address; }

constexpr bool N(uint8_t c) { return c & FlagN; }
constexpr bool Z(uint8_t c) { return c & FlagZ; }
constexpr bool V(uint8_t c) { return c & FlagV; }
constexpr bool C(uint8_t c) { return c & FlagC; }
bool Always(uint8_t) { return true; }
bool Never(uint8_t) { return false; }
bool Higher(uint8_t c) { return !C(c) && !Z(c); }
bool LowerOrSame(uint8_t c) { return C(c) || Z(c); }
bool CarryClear(uint8_t c) { return !C(c); }
bool CarrySet(uint8_t c) { return C(c); }
bool NotEqual(uint8_t c) { return !Z(c); }
bool Equal(uint8_t c) { return Z(c); }
bool OverflowClear(uint8_t c) { return !V(c); }
bool OverflowSet(uint8_t c) { return V(c); }
bool Plus(uint8_t c) { return !N(c); }
bool Minus(uint8_t c) { return N(c); }
bool GreaterOrEqual(uint8_t c) { return N(c) == V(c); }
bool Less(uint8_t c) { return N(c) != V(c); }
bool Greater(uint8_t c) { return !Z(c) && N(c) == V(c); }
bool LessOrEqual(uint8_t c) { return Z(c) || N(c) != V(c); }

// ---- Bit manipulation ----------------------------------------------------------------------

void BitSet(Machine& m, Op o) { uint8_t v = Read8(m, o.Address) | o.Mask; Write8(m, o.Address, v); SetNzv0(m, v); }
void BitClear(Machine& m, Op o) { uint8_t v = Read8(m, o.Address) & ~o.Mask; Write8(m, o.Address, v); SetNzv0(m, v); }
void BranchIfBitsSet(Machine& m, Op o) { if ((~Read8(m, o.Address) & o.Mask) == 0) m.Cpu.PC = o.Target; }
void BranchIfBitsClear(Machine& m, Op o) { if ((Read8(m, o.Address) & o.Mask) == 0) m.Cpu.PC = o.Target; }

constexpr NamedOperation OperationTable[] = {
    {"ABA", AddBToA}, {"ABX", AddBToIndex<RegX>}, {"ABY", AddBToIndex<RegY>},
    {"ADCA", AddCarry<RegA>}, {"ADCB", AddCarry<RegB>}, {"ADDA", Add<RegA>}, {"ADDB", Add<RegB>}, {"ADDD", AddD},
    {"ANDA", And<RegA>}, {"ANDB", And<RegB>},
    {"ASL", OnMemory<ShiftLeft>}, {"ASLA", OnAccumulator<ShiftLeft, RegA>}, {"ASLB", OnAccumulator<ShiftLeft, RegB>},
    {"ASLD", ShiftLeftD}, {"LSL", OnMemory<ShiftLeft>}, {"LSLA", OnAccumulator<ShiftLeft, RegA>},
    {"LSLB", OnAccumulator<ShiftLeft, RegB>}, {"LSLD", ShiftLeftD},
    {"ASR", OnMemory<ShiftRightArithmetic>}, {"ASRA", OnAccumulator<ShiftRightArithmetic, RegA>},
    {"ASRB", OnAccumulator<ShiftRightArithmetic, RegB>},
    {"BCC", Branch<CarryClear>}, {"BHS", Branch<CarryClear>}, {"BCS", Branch<CarrySet>}, {"BLO", Branch<CarrySet>},
    {"BEQ", Branch<Equal>}, {"BGE", Branch<GreaterOrEqual>}, {"BGT", Branch<Greater>}, {"BHI", Branch<Higher>},
    {"BLE", Branch<LessOrEqual>}, {"BLS", Branch<LowerOrSame>}, {"BLT", Branch<Less>}, {"BMI", Branch<Minus>},
    {"BNE", Branch<NotEqual>}, {"BPL", Branch<Plus>}, {"BRA", Branch<Always>}, {"BRN", Branch<Never>},
    {"BVC", Branch<OverflowClear>}, {"BVS", Branch<OverflowSet>}, {"BSR", BranchToSubroutine},
    {"BITA", BitTest<RegA>}, {"BITB", BitTest<RegB>},
    {"BCLR", BitClear}, {"BSET", BitSet}, {"BRCLR", BranchIfBitsClear}, {"BRSET", BranchIfBitsSet},
    {"CBA", CompareAWithB}, {"CLC", SetCondition<FlagC, false>}, {"CLI", SetCondition<FlagI, false>},
    {"CLV", SetCondition<FlagV, false>}, {"SEC", SetCondition<FlagC, true>}, {"SEI", SetCondition<FlagI, true>},
    {"SEV", SetCondition<FlagV, true>},
    {"CLR", OnMemory<Clear>}, {"CLRA", OnAccumulator<Clear, RegA>}, {"CLRB", OnAccumulator<Clear, RegB>},
    {"CMPA", Compare<RegA>}, {"CMPB", Compare<RegB>},
    {"COM", OnMemory<Complement>}, {"COMA", OnAccumulator<Complement, RegA>}, {"COMB", OnAccumulator<Complement, RegB>},
    {"CPD", Compare16<RegD>}, {"CPX", Compare16<RegX>}, {"CPY", Compare16<RegY>},
    {"DAA", DecimalAdjust},
    {"DEC", OnMemory<Decrement>}, {"DECA", OnAccumulator<Decrement, RegA>}, {"DECB", OnAccumulator<Decrement, RegB>},
    {"DES", DecrementStack}, {"DEX", DecrementIndex<RegX>}, {"DEY", DecrementIndex<RegY>},
    {"EORA", ExclusiveOr<RegA>}, {"EORB", ExclusiveOr<RegB>},
    {"FDIV", FractionalDivide}, {"IDIV", IntegerDivide},
    {"INC", OnMemory<Increment>}, {"INCA", OnAccumulator<Increment, RegA>}, {"INCB", OnAccumulator<Increment, RegB>},
    {"INS", IncrementStack}, {"INX", IncrementIndex<RegX>}, {"INY", IncrementIndex<RegY>},
    {"JMP", Jump}, {"JSR", JumpToSubroutine},
    {"LDAA", Load8<RegA>}, {"LDAB", Load8<RegB>}, {"LDD", Load16<RegD>}, {"LDS", Load16<RegS>},
    {"LDX", Load16<RegX>}, {"LDY", Load16<RegY>},
    {"LSR", OnMemory<ShiftRightLogical>}, {"LSRA", OnAccumulator<ShiftRightLogical, RegA>},
    {"LSRB", OnAccumulator<ShiftRightLogical, RegB>}, {"LSRD", ShiftRightD},
    {"MUL", Multiply},
    {"NEG", OnMemory<Negate>}, {"NEGA", OnAccumulator<Negate, RegA>}, {"NEGB", OnAccumulator<Negate, RegB>},
    {"NOP", NoOperation}, {"ORAA", Or<RegA>}, {"ORAB", Or<RegB>},
    {"PSHA", Push<RegA>}, {"PSHB", Push<RegB>}, {"PSHX", PushIndex<RegX>}, {"PSHY", PushIndex<RegY>},
    {"PULA", Pull<RegA>}, {"PULB", Pull<RegB>}, {"PULX", PullIndex<RegX>}, {"PULY", PullIndex<RegY>},
    {"ROL", OnMemory<RotateLeft>}, {"ROLA", OnAccumulator<RotateLeft, RegA>}, {"ROLB", OnAccumulator<RotateLeft, RegB>},
    {"ROR", OnMemory<RotateRight>}, {"RORA", OnAccumulator<RotateRight, RegA>}, {"RORB", OnAccumulator<RotateRight, RegB>},
    {"RTI", ReturnFromInterrupt}, {"RTS", ReturnFromSubroutine},
    {"SBA", SubtractBFromA}, {"SBCA", SubtractCarry<RegA>}, {"SBCB", SubtractCarry<RegB>},
    {"STAA", Store8<RegA>}, {"STAB", Store8<RegB>}, {"STD", Store16<RegD>}, {"STS", Store16<RegS>},
    {"STX", Store16<RegX>}, {"STY", Store16<RegY>},
    {"STOP", StopClocks}, {"SUBA", Subtract<RegA>}, {"SUBB", Subtract<RegB>}, {"SUBD", SubtractD},
    {"SWI", SoftwareInterrupt},
    {"TAB", TransferAToB}, {"TAP", TransferAToCcr}, {"TBA", TransferBToA}, {"TPA", TransferCcrToA},
    {"TEST", IllegalOpcode},  // only in the test modes; an illegal opcode in expanded mode
    {"TST", TestMemory}, {"TSTA", TestAccumulator<RegA>}, {"TSTB", TestAccumulator<RegB>},
    {"TSX", TransferStackToIndex<RegX>}, {"TSY", TransferStackToIndex<RegY>},
    {"TXS", TransferIndexToStack<RegX>}, {"TYS", TransferIndexToStack<RegY>},
    {"WAI", WaitForInterrupt}, {"XGDX", ExchangeDWithIndex<RegX>}, {"XGDY", ExchangeDWithIndex<RegY>},
};

}  // namespace

std::span<const NamedOperation> Operations() { return OperationTable; }

}  // namespace board
