#include "crossasm/m6804.h"

#include <vector>

#include "crossasm/bit_operands.h"
#include "m68xx/m6804_opcodes.h"

namespace crossasm {
namespace {

using m68xx::Mode;

constexpr std::string_view kIndirectRegister = "Operand must be $80 or $81";
constexpr std::string_view kMissingComma = "Missing ','";    // a warning
constexpr std::string_view kMissingBracket = "Missing ']'";  // a warning

constexpr int32_t kRegisterX = 0x80;
constexpr int32_t kRegisterY = 0x81;

constexpr PredefinedSymbol kRegisters[] = {
    {"A", 0xFF}, {"X", kRegisterX}, {"Y", kRegisterY},
    {"a", 0xFF}, {"x", kRegisterX}, {"y", kRegisterY},
};

bool ShortDirectReaches(int32_t address) { return address >= 0x80 && address <= 0x83; }

// An address or a number: the size operators are accepted and change nothing.
Value Operand(Statement& statement) {
  if (!statement.Accept('<')) statement.Accept('>');
  return statement.Expression();
}

void EmitWithCode(Statement& statement, const m68xx::Opcode& row, int32_t low) {
  m68xx::Opcode filled = row;
  filled.Code = static_cast<uint8_t>(row.Code | low);
  statement.Emit(filled);
}

// The displacement from the next byte, -16 to 15, in the opcode's low five bits.
void EmitShortBranch(Statement& statement, const m68xx::Opcode& row, int32_t target) {
  int64_t displacement = int64_t{target} - (statement.Location() + 1);  // cannot overflow
  bool reaches = displacement >= -16 && displacement <= 15;
  if (!reaches && statement.Pass() == 2) statement.Error(message::kBranchOutOfRange);
  EmitWithCode(statement, row, static_cast<int>((reaches ? displacement : -1) & 0x1F));
}

void EmitMove(Statement& statement, const m68xx::Opcode& row, const Value& address, int32_t data) {
  statement.Emit(row);
  statement.DirectAddress(address);
  statement.Byte(data);
}

// MVI dd,#ii; the '#' may be left out, a missing comma only warns.
void EncodeMove(Statement& statement, const m68xx::Opcode& row) {
  Value address = Operand(statement);
  Value data;
  if (statement.Accept(',')) {
    statement.Accept('#');
    data = statement.Expression();
  } else {
    statement.Warning(kMissingComma);
  }
  EmitMove(statement, row, address, data.Number);
}

// [X] or [Y]: the register's address between brackets.
void EncodeIndirect(Statement& statement) {
  Value address = statement.Expression();
  if (!statement.Accept(']')) statement.Warning(kMissingBracket);
  const m68xx::Opcode* row = address.Number == kRegisterX   ? statement.Row(Mode::IndirectX)
                             : address.Number == kRegisterY ? statement.Row(Mode::IndirectY)
                                                            : nullptr;
  if (!row) return statement.Error(kIndirectRegister);
  statement.Emit(*row);
}

// #ii, [X], [Y], short direct on $80-$83 known in pass one, or direct.
void EncodeRegisterMemory(Statement& statement) {
  if (statement.Accept('[')) return EncodeIndirect(statement);
  if (statement.Accept('#')) {
    const m68xx::Opcode* row = statement.Row(Mode::Immediate8);
    if (!row) return statement.Error(message::kImmediateIllegal);
    Value value = statement.Expression();
    statement.Emit(*row);
    return statement.Byte(value.Number);
  }
  Value address = Operand(statement);
  const m68xx::Opcode* shortDirect = statement.Row(Mode::ShortDirect);
  if (shortDirect && !address.Forward && ShortDirectReaches(address.Number))
    return EmitWithCode(statement, *shortDirect, address.Number & 0x03);
  const m68xx::Opcode* direct = statement.Row(Mode::Direct);
  if (!direct) return statement.Error(message::kIllegalOperand);
  statement.Emit(*direct);
  statement.DirectAddress(address);
}

const m68xx::Shorthand* FindShorthand(std::string_view name) {
  for (const m68xx::Shorthand& shorthand : m68xx::M6804Shorthands())
    if (shorthand.Name == name) return &shorthand;
  return nullptr;
}

// The instruction a shorthand stands for, on the register it names.
void EncodeShorthand(Statement& statement, const m68xx::Shorthand& shorthand) {
  const m68xx::Opcode& row = *statement.Row(shorthand.AddressMode);
  switch (shorthand.AddressMode) {
    case Mode::ShortDirect: return EmitWithCode(statement, row, shorthand.Address & 0x03);
    case Mode::Relative5: return EmitShortBranch(statement, row, statement.Location() + 1);
    case Mode::MoveImmediate: {
      Value data;
      if (shorthand.TakesOperand) {
        statement.Accept('#');
        data = statement.Expression();
      }
      return EmitMove(statement, row, Value{shorthand.Address}, data.Number);
    }
    default:
      statement.Emit(row);
      return statement.Byte(shorthand.Address);
  }
}

void EncodeM6804(Statement& statement) {
  if (const m68xx::Shorthand* shorthand = FindShorthand(statement.WrittenMnemonic()))
    return EncodeShorthand(statement, *shorthand);
  if (const m68xx::Opcode* row = statement.Row(Mode::Inherent)) return statement.Emit(*row);
  for (Mode mode : {Mode::BitSetClear, Mode::BitTestBranch})
    if (const m68xx::Opcode* row = statement.Row(mode))
      return EncodeBitInstruction(statement, *row, 1);
  if (const m68xx::Opcode* row = statement.Row(Mode::Relative5))
    return EmitShortBranch(statement, *row, Operand(statement).Number);
  if (const m68xx::Opcode* row = statement.Row(Mode::Extended12)) {
    Value address = Operand(statement);
    EmitWithCode(statement, *row, (address.Number >> 8) & 0x0F);
    return statement.Byte(address.Number);
  }
  if (const m68xx::Opcode* row = statement.Row(Mode::MoveImmediate))
    return EncodeMove(statement, *row);
  EncodeRegisterMemory(statement);
}

// The table's synonyms and the shorthands, which the engine looks up as
// other names of the rows they assemble to.
const std::vector<m68xx::Synonym>& Names() {
  static const std::vector<m68xx::Synonym> names = [] {
    std::vector<m68xx::Synonym> all(m68xx::M6804Synonyms().begin(), m68xx::M6804Synonyms().end());
    for (const m68xx::Shorthand& shorthand : m68xx::M6804Shorthands())
      all.push_back({shorthand.Name, shorthand.Mnemonic});
    return all;
  }();
  return names;
}

}  // namespace

const Family& M6804Family() {
  static const Family family{"as4", m68xx::M6804Opcodes(), Names(), kRegisters, EncodeM6804};
  return family;
}

}  // namespace crossasm
