#include "crossasm/m6805.h"

#include "crossasm/bit_operands.h"
#include "m68xx/m6805_opcodes.h"

namespace crossasm {
namespace {

using m68xx::Mode;

constexpr std::string_view kExtendedNotAllowed = "Extended Addressing not allowed";

enum class Size { Chosen, Short, Long };  // neither, '<' or '>' before the operand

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
  const m68xx::Opcode* offset0 = statement.Row(Mode::Indexed0);
  const m68xx::Opcode* offset8 = statement.Row(Mode::IndexedX);
  const m68xx::Opcode* offset16 = statement.Row(Mode::Indexed16);
  if (!offset0 || !offset8) return statement.Error(message::kIllegalOperand);
  if (noOffset) return EmitWith(statement, *offset0, offset);
  const m68xx::Opcode* row = offset8;
  if (size == Size::Long || (size == Size::Chosen && (offset.Forward || !FitsByte(offset))))
    row = offset16 ? offset16 : offset8;
  else if (size == Size::Chosen && offset.Number == 0)
    row = offset0;
  // Only an offset known in pass one is checked, as the freeware does.
  if (row == offset8 && size == Size::Chosen && !offset.Forward && !FitsByte(offset))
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
    statement.Emit(*direct);
    return statement.DirectAddress(address);  // CLR <$100 is CLR $00
  }
  bool useDirect = size == Size::Short ||
                   (size == Size::Chosen && !address.Forward && FitsByte(address));
  EmitWith(statement, useDirect ? *direct : *extended, address);
}

void EncodeM6805(Statement& statement) {
  for (Mode mode : {Mode::BitSetClear, Mode::BitTestBranch})
    if (const m68xx::Opcode* row = statement.Row(mode))
      return EncodeBitInstruction(statement, *row, 2);
  // Read-modify-write instructions take #n as the direct address n, and what
  // follows as a comment, as the freeware's do.
  bool readModifyWrite = statement.Row(Mode::Direct) && !statement.Row(Mode::Extended);
  if (readModifyWrite && statement.Peek() == '#') {
    statement.SkipHash();
    return EncodeMemory(statement, statement.Expression(), Size::Chosen);
  }
  if (statement.Row(Mode::Inherent) || statement.Row(Mode::Relative8) || statement.Peek() == '#') {
    if (!EncodeGeneral(statement)) statement.Error(message::kIllegalOperand);
    return;
  }
  if (statement.Accept(',')) return EncodeIndexed(statement, Value{}, true, Size::Chosen);
  Size size = statement.Accept('<') ? Size::Short : statement.Accept('>') ? Size::Long : Size::Chosen;
  Value value = statement.Expression();
  // An operand with a comma before its first blank is indexed ("(5),X" or
  // "',"), and only that one, as in the freeware: "' ,X" is the address $20.
  if (statement.OperandHasComma()) {
    statement.Accept(',');
    return EncodeIndexed(statement, value, false, size);
  }
  EncodeMemory(statement, value, size);
}

}  // namespace

const Family& M6805Family() {
  static const Family family{"as5", m68xx::M6805Opcodes(), m68xx::M6805Synonyms(), {},
                             EncodeM6805};
  return family;
}

}  // namespace crossasm
