// The 6809's operand forms. An operand with a comma, or in brackets, is indexed:
// one postbyte, then 0, 1 or 2 offset bytes. The offset's size follows the
// value as pass one saw it: a forward reference is 16 bits in both passes, so
// the two passes size every line alike. Register names are written all upper
// or all lower case and end at a blank or at one of "*+,-;]", as the freeware
// reads them; it ignores what follows a register list or a register pair.
#include "crossasm/m6809.h"

#include <span>

#include "m68xx/m6809_opcodes.h"

namespace crossasm {
namespace {

using m68xx::Mode;
using m68xx::Opcode;

// The 6809's own messages, spelt as the freeware prints them.
constexpr std::string_view kIllegalIndexRegister = "Illegal Register for Indexed";
constexpr std::string_view kIndexedRequired = "Indexed Addressing Required";
constexpr std::string_view kMissingBracket = "Missing ']'";
constexpr std::string_view kAutoIllegalOnPc = "Auto Inc/Dec Illegal on PC";
constexpr std::string_view kOffsetMustBeZero = "Offset must be Zero";
constexpr std::string_view kAutoByOneOrTwo = "Auto Inc/Dec by 1 or 2 only";
constexpr std::string_view kCantDoBoth = "Can't do both!";
constexpr std::string_view kNoAutoByOneIndirect = "No Auto Inc/Dec by 1 for Indirect";
constexpr std::string_view kRegisterNameRequired = "Register Name Required";
constexpr std::string_view kPcrIllegalHere = "PCR illegal here";
constexpr std::string_view kMissingComma = "Missing ,";
constexpr std::string_view kRegisterSizeMismatch = "Register Size Mismatch";
constexpr std::string_view kRegisterListRequired = "Register List Required";
constexpr std::string_view kIllegalRegisterName = "Illegal Register Name";
constexpr std::string_view kImmediateRequired = "Immediate Operand Required";
constexpr std::string_view kOwnStack[2][2] = {  // [user stack][push]
    {"Can't Pull S from S", "Can't Push S on S"}, {"Can't Pull U from U", "Can't Push U on U"}};

struct RegisterName {
  std::string_view Name;  // upper case
  int Code;               // what the operand's encoding takes for it
};

// Index registers: the postbyte's register bits; PC and PCR stand apart.
constexpr int kPc = 0x100;
constexpr int kPcr = 0x101;
constexpr RegisterName kIndexRegisters[] = {
    {"X", 0x00}, {"Y", 0x20}, {"U", 0x40}, {"S", 0x60}, {"PC", kPc}, {"PCR", kPcr}};

// Accumulator offsets: the postbyte's low bits.
constexpr RegisterName kOffsetRegisters[] = {{"A", 0x06}, {"B", 0x05}, {"D", 0x0B}};

// TFR and EXG: the nibble codes; bit 3 marks the 8-bit registers.
constexpr RegisterName kPairRegisters[] = {
    {"D", 0x0}, {"X", 0x1}, {"Y", 0x2}, {"U", 0x3},  {"S", 0x4},
    {"PC", 0x5}, {"A", 0x8}, {"B", 0x9}, {"CC", 0xA}, {"DP", 0xB}};

// Pushes and pulls: the postbyte's bits; U and S share bit 6, the other stack.
constexpr RegisterName kListRegisters[] = {
    {"CC", 0x01}, {"A", 0x02}, {"B", 0x04}, {"DP", 0x08}, {"X", 0x10},
    {"Y", 0x20},  {"U", 0x40}, {"S", 0x40}, {"PC", 0x80}, {"D", 0x06}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The register name at the cursor: up to a blank, the end or one of "*+,-;]".
std::string_view RegisterToken(const Statement& statement) {
  std::string_view rest = statement.Rest();
  size_t length = 0;
  while (length < rest.size() && !IsBlank(rest[length]) &&
         std::string_view("*+,-;]").find(rest[length]) == std::string_view::npos)
    ++length;
  return rest.substr(0, length);
}

bool SameName(std::string_view token, std::string_view upper, bool lower) {
  if (token.size() != upper.size()) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    char want = lower ? static_cast<char>(upper[i] - 'A' + 'a') : upper[i];
    if (token[i] != want) return false;
  }
  return true;
}

// The register's entry, the name in either case but not mixed; null if none.
const RegisterName* FindRegister(std::span<const RegisterName> names, std::string_view token) {
  for (const RegisterName& name : names)
    if (SameName(token, name.Name, false) || SameName(token, name.Name, true)) return &name;
  return nullptr;
}

bool Fits(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// A comma before the operand's end makes the operand indexed.
bool HasComma(std::string_view operand) {
  for (char c : operand) {
    if (IsBlank(c)) return false;
    if (c == ',') return true;
  }
  return false;
}

// What an indexed operand has been read as, before it is encoded.
struct IndexedOperand {
  const Opcode* Row = nullptr;  // the instruction's indexed row
  bool Indirect = false;        // in brackets: the postbyte's bit 4
  bool Short = false;           // '<': an 8-bit offset whatever its value
  bool Long = false;            // '>': a 16-bit offset whatever its value
  bool HasOffset = false;       // an expression stood before the comma
  Value Offset;                 // its value (0 when none)
  int Register = 0;             // from kIndexRegisters
};

void EmitPostbyte(Statement& statement, const IndexedOperand& operand, int postbyte,
                  int cycles, int indirect_cycles) {
  statement.Emit(*operand.Row);
  statement.Byte(postbyte | (operand.Indirect ? 0x10 : 0));
  statement.AddCycles(operand.Indirect ? indirect_cycles : cycles);
}

// n,PCR: the offset from the instruction's end to n; n,PC: the offset as written.
void EncodeProgramCounter(Statement& statement, const IndexedOperand& operand) {
  int32_t end = statement.Location() + operand.Row->Bytes;
  bool relative = operand.Register == kPcr;
  // In 64 bits, so an offset near either end of the 32-bit range cannot overflow.
  int64_t near = int64_t{operand.Offset.Number} - (relative ? end + 1 : 0);
  bool wide = operand.Long || (!operand.Short && (operand.Offset.Forward || near < -128 || near > 127));
  if (!wide) {
    EmitPostbyte(statement, operand, 0x8C, 1, 4);
    statement.Byte(static_cast<int32_t>(near));
    return;
  }
  EmitPostbyte(statement, operand, 0x8D, 5, 8);
  statement.Word(static_cast<int32_t>(int64_t{operand.Offset.Number} - (relative ? end + 2 : 0)));
}

// n,R with R one of X Y U S: no offset, 5 bits (not indirect), 8 or 16 bits.
void EncodeConstantOffset(Statement& statement, const IndexedOperand& operand) {
  int32_t offset = operand.Offset.Number;
  int reg = operand.Register;
  bool sized = operand.Short || operand.Long || operand.Offset.Forward;
  if (!sized && offset == 0) {
    EmitPostbyte(statement, operand, 0x84 | reg, 0, 3);
  } else if (!sized && !operand.Indirect && Fits(offset, -16, 15)) {
    EmitPostbyte(statement, operand, reg | (offset & 0x1F), 1, 1);
  } else if (operand.Short || (!sized && Fits(offset, -128, 127))) {
    EmitPostbyte(statement, operand, 0x88 | reg, 1, 4);
    statement.Byte(offset);
  } else {
    EmitPostbyte(statement, operand, 0x89 | reg, 4, 7);
    statement.Word(offset);
  }
}

// ,R+ ,R++ ,-R ,--R once the register and the signs are read; checked in the
// freeware's order, so that each operand draws the message it draws there.
void EncodeAutoStep(Statement& statement, const IndexedOperand& operand,
                    const RegisterName* reg, int decrements, int increments) {
  int steps = decrements + increments;
  std::string_view error;
  if (reg && reg->Code >= kPc) error = kAutoIllegalOnPc;
  else if (operand.HasOffset && operand.Offset.Number != 0) error = kOffsetMustBeZero;
  else if (decrements > 2 || increments > 2) error = kAutoByOneOrTwo;
  else if (decrements && increments) error = kCantDoBoth;
  else if (!reg) error = kIllegalIndexRegister;
  else if (operand.Indirect && steps == 1) error = kNoAutoByOneIndirect;
  if (!error.empty()) return statement.Error(error);
  static constexpr int kPostbytes[] = {0, 0x80, 0x81};  // by increments; decrements + 2
  int postbyte = decrements ? kPostbytes[decrements] + 2 : kPostbytes[increments];
  EmitPostbyte(statement, operand, postbyte | reg->Code, steps + 1, 6);
}

// After the comma: the signs, the register, and the form they make.
void EncodeAfterComma(Statement& statement, IndexedOperand& operand) {
  int decrements = 0;
  while (statement.Peek() == '-') ++decrements, statement.Advance(1);
  std::string_view token = RegisterToken(statement);
  const RegisterName* reg = FindRegister(kIndexRegisters, token);
  statement.Advance(token.size());
  int increments = 0;
  while (statement.Peek() == '+') ++increments, statement.Advance(1);
  if (decrements || increments)
    return EncodeAutoStep(statement, operand, reg, decrements, increments);
  if (!reg) return statement.Error(kIllegalIndexRegister);
  operand.Register = reg->Code;
  if (reg->Code >= kPc) return EncodeProgramCounter(statement, operand);
  EncodeConstantOffset(statement, operand);
}

// A,R B,R D,R: the accumulator's postbyte; what follows the register is ignored.
void EncodeAccumulatorOffset(Statement& statement, IndexedOperand& operand, int low_bits) {
  std::string_view token = RegisterToken(statement);
  const RegisterName* reg = FindRegister(kIndexRegisters, token);
  if (!reg || reg->Code >= kPc) return statement.Error(kIllegalIndexRegister);
  statement.Advance(token.size());
  int cycles = low_bits == 0x0B ? 4 : 1;
  EmitPostbyte(statement, operand, 0x80 | reg->Code | low_bits, cycles, cycles + 3);
}

// [addr]: the postbyte $9F and the address, whatever its value.
void EncodeExtendedIndirect(Statement& statement, const IndexedOperand& operand) {
  if (statement.Peek() != ']') return statement.Error(kMissingBracket);
  statement.Emit(*operand.Row);
  statement.Byte(0x9F);
  statement.Word(operand.Offset.Number);
  statement.AddCycles(5);
}

// An operand with a comma is indexed, [addr] without one extended indirect. The
// character after the offset is taken as the comma, whatever it is, and the
// ']' of [n,R] may stand anywhere further on the line, as the freeware has them
// ("5;X" is 5,X); a missing ']' is reported first, then the operand read on.
void EncodeIndexed(Statement& statement, const Opcode& row) {
  IndexedOperand operand;
  operand.Row = &row;
  operand.Indirect = statement.Accept('[');
  if (operand.Indirect && HasComma(statement.Rest()) &&
      statement.Rest().find(']') == std::string_view::npos)
    statement.Error(kMissingBracket);
  std::string_view token = RegisterToken(statement);
  if (statement.Peek(token.size()) == ',') {
    if (const RegisterName* accumulator = FindRegister(kOffsetRegisters, token)) {
      statement.Advance(token.size() + 1);
      return EncodeAccumulatorOffset(statement, operand, accumulator->Code);
    }
  }
  operand.Short = statement.Accept('<');
  operand.Long = !operand.Short && statement.Accept('>');
  if (!HasComma(statement.Rest())) {
    operand.Offset = statement.Expression();
    return EncodeExtendedIndirect(statement, operand);
  }
  operand.HasOffset = statement.Peek() != ',';
  if (operand.HasOffset) operand.Offset = statement.Expression();
  statement.Advance(1);
  EncodeAfterComma(statement, operand);
}

// n, <n or >n: the direct page when n is known in pass one and under $100.
void EncodeDirectOrExtended(Statement& statement, Value value, bool short_form, bool long_form) {
  bool fits = !value.Forward && Fits(value.Number, 0, 0xFF);
  if (!long_form && (short_form || fits)) {
    statement.Emit(*statement.Row(Mode::Direct));
    statement.Byte(value.Number);
    return;
  }
  statement.Emit(*statement.Row(Mode::Extended));
  statement.Word(value.Number);
}

// An instruction with an indexed row: LEA, the memory operations and the loads
// and stores. LEA and the read-modify-write group ($00-$7F, JMP among them)
// pass over a '#' as the freeware does, with a warning.
void EncodeMemoryOperand(Statement& statement, const Opcode& indexed) {
  bool load_effective = indexed.Code >= 0x30 && indexed.Code <= 0x33 && !indexed.Prebyte;
  bool read_modify_write = indexed.Code < 0x80 && !load_effective;
  if (statement.Peek() == '#') {
    if (load_effective) {
      // LEA reads "#n,R" as n,R; without the comma there is no register.
      statement.SkipHash();
      if (!HasComma(statement.Rest())) return statement.Error(kIllegalIndexRegister);
      return EncodeIndexed(statement, indexed);
    }
    if (!read_modify_write) {
      EncodeGeneral(statement);
      return;
    }
    statement.SkipHash();
    return EncodeDirectOrExtended(statement, statement.Expression(), false, false);
  }
  if (HasComma(statement.Rest()) || (statement.Peek() == '[' && !load_effective))
    return EncodeIndexed(statement, indexed);
  if (load_effective) return statement.Error(kIndexedRequired);
  bool short_form = statement.Accept('<');
  bool long_form = !short_form && statement.Accept('>');
  EncodeDirectOrExtended(statement, statement.Expression(), short_form, long_form);
}

// TFR and EXG r1,r2: both registers 8 bits or both 16.
void EncodeRegisterPair(Statement& statement, const Opcode& row) {
  int codes[2] = {};
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && !statement.Accept(',')) return statement.Error(kMissingComma);
    std::string_view token = RegisterToken(statement);
    const RegisterName* reg = FindRegister(kPairRegisters, token);
    if (!reg) {
      bool pcr = SameName(token, "PCR", false) || SameName(token, "PCR", true);
      return statement.Error(pcr ? kPcrIllegalHere : kRegisterNameRequired);
    }
    statement.Advance(token.size());
    codes[i] = reg->Code;
  }
  if ((codes[0] & 0x8) != (codes[1] & 0x8)) return statement.Error(kRegisterSizeMismatch);
  statement.Emit(row);
  statement.Byte(codes[0] << 4 | codes[1]);
}

// PSHS PULS PSHU PULU: the listed registers' bits, one more cycle for each byte
// moved (a register listed twice is counted twice, as the freeware does).
void EncodeRegisterList(Statement& statement, const Opcode& row) {
  if (statement.AtOperandEnd()) return statement.Error(kRegisterListRequired);
  bool user_stack = row.Code & 0x02;
  bool push = !(row.Code & 0x01);
  int mask = 0;
  int cycles = 0;
  do {
    std::string_view token = RegisterToken(statement);
    const RegisterName* reg = FindRegister(kListRegisters, token);
    if (!reg) return statement.Error(kIllegalRegisterName);
    if (reg->Name == (user_stack ? "U" : "S"))
      return statement.Error(kOwnStack[user_stack][push]);
    statement.Advance(token.size());
    mask |= reg->Code;
    cycles += (reg->Code & 0xF0) || reg->Code == 0x06 ? 2 : 1;
  } while (statement.Accept(','));
  statement.Emit(row);
  statement.Byte(mask);
  statement.AddCycles(cycles);
}

void EncodeM6809(Statement& statement) {
  if (const Opcode* row = statement.Row(Mode::RegisterPair)) return EncodeRegisterPair(statement, *row);
  if (const Opcode* row = statement.Row(Mode::RegisterList)) return EncodeRegisterList(statement, *row);
  if (const Opcode* row = statement.Row(Mode::Indexed6809)) return EncodeMemoryOperand(statement, *row);
  // ORCC ANDCC CWAI take only "#n". A branch passes over one '#' (with a
  // warning, in EncodeGeneral), '<' or '>'.
  bool immediate_only = statement.Row(Mode::Immediate8) != nullptr;
  if (immediate_only && statement.Peek() != '#') return statement.Error(kImmediateRequired);
  bool branch = statement.Row(Mode::Relative8) || statement.Row(Mode::Relative16);
  if (branch && statement.Peek() != '#' && !statement.Accept('<')) statement.Accept('>');
  if (!EncodeGeneral(statement)) statement.Error(message::kIllegalOperand);
}

}  // namespace

const Family& M6809Family() {
  static const Family family{"as9", m68xx::M6809Opcodes(), m68xx::M6809Synonyms(), {},
                             EncodeM6809};
  return family;
}

}  // namespace crossasm
