// The operations a family's Encode uses, and the operand forms most families share.
#include "crossasm/assembly.h"

namespace crossasm {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view Statement::Mnemonic() const { return assembly_.CurrentRows()->Name; }

std::string_view Statement::WrittenMnemonic() const { return assembly_.WrittenMnemonic(); }

const m68xx::Opcode* Statement::Row(m68xx::Mode mode) const {
  auto index = static_cast<size_t>(mode);
  const MnemonicRows* rows = assembly_.CurrentRows();
  return index < std::size(rows->ByMode) ? rows->ByMode[index] : nullptr;
}

char Statement::Peek(size_t ahead) const { return assembly_.CharAt(assembly_.CursorAt() + ahead); }

bool Statement::Accept(char c) {
  if (Upper(Peek()) != Upper(c) || Peek() == '\0') return false;
  Advance(1);
  return true;
}

void Statement::SkipBlanks() {
  while (IsBlank(Peek())) Advance(1);
}

bool Statement::AtOperandEnd() const { return Peek() == '\0' || IsBlank(Peek()); }

bool Statement::OperandHasComma() const {
  for (char c : assembly_.WholeOperand()) {
    if (IsBlank(c)) return false;
    if (c == ',') return true;
  }
  return false;
}

char Statement::AfterFirstComma() const {
  std::string_view operand = assembly_.WholeOperand();
  for (size_t i = 0; i < operand.size() && !IsBlank(operand[i]); ++i)
    if (operand[i] == ',') return i + 1 < operand.size() ? operand[i + 1] : '\0';
  return '\0';
}

std::string_view Statement::Rest() const { return assembly_.Operand(); }

void Statement::Advance(size_t count) {
  size_t& cursor = assembly_.Cursor();
  cursor = std::min(cursor + count, assembly_.Line().size());
}

Value Statement::Expression() { return assembly_.Evaluate(); }

void Statement::SkipHash() {
  if (!Accept('#')) return;
  Warning(message::kHashIgnored);
}

void Statement::Emit(const m68xx::Opcode& row) {
  if (row.Prebyte) assembly_.EmitByte(row.Prebyte);
  assembly_.EmitByte(row.Code);
  assembly_.AddCycles(row.Cycles);
}

void Statement::Byte(int32_t value) { assembly_.EmitByte(static_cast<uint8_t>(value)); }

// Pass one may not know the address yet; pass two's warning is the one printed.
void Statement::DirectAddress(const Value& address) {
  if (address.Number < 0 || address.Number > 0xFF) Warning(message::kAddressTruncated);
  Byte(address.Number);
}

void Statement::IndexOffset(const Value& offset) {
  if (offset.Number < 0 || offset.Number > 0xFF) Warning(message::kOffsetTruncated);
  Byte(offset.Number);
}

void Statement::Word(int32_t value) {
  assembly_.EmitByte(static_cast<uint8_t>(value >> 8));
  assembly_.EmitByte(static_cast<uint8_t>(value));
}

void Statement::Relative8(const Value& target) {
  // In 64 bits, so a target near either end of the 32-bit range cannot overflow.
  int64_t displacement = int64_t{target.Number} - (assembly_.EmitPosition() + 1);
  if (assembly_.Pass() == 2 && (displacement < -128 || displacement > 127)) {
    Error(message::kBranchOutOfRange);
    // As the freeware does: a branch to itself rather than to a wrong place.
    displacement = Location() - (assembly_.EmitPosition() + 1);
  }
  Byte(static_cast<int32_t>(displacement));
}

void Statement::Relative16(const Value& target) {
  Word(static_cast<int32_t>(int64_t{target.Number} - (assembly_.EmitPosition() + 2)));
}

void Statement::AddCycles(int cycles) { assembly_.AddCycles(cycles); }

uint16_t Statement::Location() const { return assembly_.Location(); }

int Statement::Pass() const { return assembly_.Pass(); }

void Statement::Error(std::string_view text) { assembly_.Error(text); }

void Statement::Warning(std::string_view text) { assembly_.Warning(text); }

namespace {

using m68xx::Mode;

constexpr std::string_view kStrayCommaSyntax = "Syntax";

bool EncodeImmediate(Statement& statement) {
  const m68xx::Opcode* row = statement.Row(Mode::Immediate8);
  bool wide = !row;
  if (wide) row = statement.Row(Mode::Immediate16);
  if (!row) {
    statement.Error(message::kImmediateIllegal);
    return true;
  }
  statement.Advance(1);
  Value value = statement.Expression();
  statement.Emit(*row);
  if (wide) statement.Word(value.Number);
  else statement.Byte(value.Number);
  return true;
}

// n,X or n,Y after the offset is read; another register is taken as X, with a
// warning. As in the freeware, the Y form is taken by the character after the
// operand's first comma, which may be a "'," constant's: "',,Y" is X, offset ','.
bool EncodeIndexed(Statement& statement, const Value& offset) {
  bool y_written = statement.Accept('Y');
  bool x_written = !y_written && statement.Accept('X');
  const m68xx::Opcode* row = statement.Row(Mode::IndexedY);
  if (!x_written && !(y_written && row)) statement.Warning(message::kIndexedAssumed);
  if (Upper(statement.AfterFirstComma()) != 'Y') row = nullptr;
  if (!row) row = statement.Row(Mode::IndexedX);
  if (!row) return false;
  statement.Emit(*row);
  statement.IndexOffset(offset);
  return true;
}

}  // namespace

bool EncodeGeneral(Statement& statement, StrayComma stray_comma) {
  if (const m68xx::Opcode* row = statement.Row(Mode::Inherent)) {
    statement.Emit(*row);
    return true;
  }
  for (Mode mode : {Mode::Relative8, Mode::Relative16}) {
    if (const m68xx::Opcode* row = statement.Row(mode)) {
      statement.SkipHash();
      Value target = statement.Expression();
      statement.Emit(*row);
      if (mode == Mode::Relative8) statement.Relative8(target);
      else statement.Relative16(target);
      return true;
    }
  }
  if (statement.Peek() == '#') return EncodeImmediate(statement);
  if (statement.Accept(',')) return EncodeIndexed(statement, Value{});
  bool force_direct = statement.Accept('<');
  bool force_extended = !force_direct && statement.Accept('>');
  Value value = statement.Expression();
  // Indexed only with a comma before the operand's first blank, as in the
  // freeware: "' ,X" is the address $20.
  if (statement.OperandHasComma() && statement.Accept(',')) return EncodeIndexed(statement, value);
  // The freeware takes an operand with a comma anywhere as indexed, even where
  // the expression stops short of it ("(5),X" or "',"): so here, with a warning.
  if (statement.OperandHasComma() && statement.Row(Mode::IndexedX)) {
    if (stray_comma == StrayComma::Indexed) return EncodeIndexed(statement, value);
    statement.Error(kStrayCommaSyntax);
    return true;
  }
  const m68xx::Opcode* direct = statement.Row(Mode::Direct);
  const m68xx::Opcode* extended = statement.Row(Mode::Extended);
  bool fits = !value.Forward && value.Number >= 0 && value.Number <= 0xFF;
  if (direct && !force_extended && (force_direct || fits || !extended)) {
    statement.Emit(*direct);
    statement.Byte(value.Number);
    return true;
  }
  if (!extended) return false;
  statement.Emit(*extended);
  statement.Word(value.Number);
  return true;
}

}  // namespace crossasm
