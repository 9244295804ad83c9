#include "crossasm/m6805.h"

#include "crossasm/bit_operands.h"
#include "m68xx/m6805_opcodes.h"

namespace crossasm {
namespace {

using m68xx::Mode;

constexpr std::string_view kExtendedNotAllowed = "Extended Addressing not allowed";

enum class Size { Chosen, Short, Long };  // '<', '>' or neither before the operand

bool FitsByte(const Value& value) { return value.Number >= 0 && value.Number <= 0xFF; }

void EmitWith(Statement& statement, const m68xx::Opcode& row, const Value& value) {
  statement.Emit(row);
  if (row.AddressMode == Mode::Extended || row.AddressMode == Mode::Indexed16)
    statement.Word(value.Number);
  else if (row.AddressMode != Mode::Indexed0)
    statement.Byte(value.Number);
}

// After the comma: X, or another register taken as X with the freeware's warning.
void EncodeIndexed(Statement& statement, const Value& offset, bool noOffset, Size size) {
  if (!statement.Accept('X')) statement.Warning(message::kIndexedAssumed);
  const m68xx::Opcode* none = statement.Row(Mode::Indexed0);
  const m68xx::Opcode* short_ = statement.Row(Mode::IndexedX);
  const m68xx::Opcode* long_ = statement.Row(Mode::Indexed16);
  if (!none || !short_) return statement.Error(message::kIllegalOperand);
  if (noOffset) return EmitWith(statement, *none, offset);
  const m68xx::Opcode* row = short_;
  if (size == Size::Long || (size == Size::Chosen && (offset.Forward || !FitsByte(offset))))
    row = long_ ? long_ : short_;
  else if (size == Size::Chosen && offset.Number == 0)
    row = none;
  if (row == short_ && size == Size::Chosen && !FitsByte(offset))
    statement.Warning(message::kOffsetTruncated);
  EmitWith(statement, *row, offset);
}

// dd or hhll: direct when known in pass one and under $100; read-modify-write
// instructions have no extended form, so a larger address is an error there.
void EncodeMemory(Statement& statement, const Value& address, Size size) {
  const m68xx::Opcode* direct = statement.Row(Mode::Direct);
  const m68xx::Opcode* extended = statement.Row(Mode::Extended);
  if (!direct) return statement.Error(message::kIllegalOperand);
  if (!extended) {
    if (size != Size::Short && !FitsByte(address)) return statement.Error(kExtendedNotAllowed);
    return EmitWith(statement, *direct, address);
  }
  bool useDirect = size == Size::Short ||
                   (size == Size::Chosen && !address.Forward && FitsByte(address));
  EmitWith(statement, useDirect ? *direct : *extended, address);
}

void EncodeM6805(Statement& statement) {
  for (Mode mode : {Mode::BitSetClear, Mode::BitTestBranch})
    if (const m68xx::Opcode* row = statement.Row(mode))
      return EncodeBitInstruction(statement, *row, 2);
  if (statement.Row(Mode::Inherent) || statement.Row(Mode::Relative8) || statement.Peek() == '#') {
    if (!EncodeGeneral(statement)) statement.Error(message::kIllegalOperand);
    return;
  }
  if (statement.Accept(',')) return EncodeIndexed(statement, Value{}, true, Size::Chosen);
  Size size = statement.Accept('<') ? Size::Short : statement.Accept('>') ? Size::Long : Size::Chosen;
  Value value = statement.Expression();
  if (statement.Accept(',')) return EncodeIndexed(statement, value, false, size);
  EncodeMemory(statement, value, size);
}

}  // namespace

const Family& M6805Family() {
  static const Family family{"as5", m68xx::M6805Opcodes(), m68xx::M6805Synonyms(), {},
                             EncodeM6805};
  return family;
}

}  // namespace crossasm
