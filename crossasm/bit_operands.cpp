#include "crossasm/bit_operands.h"

namespace crossasm {
namespace {

// '<' and '>' change nothing here: the address is always one byte.
Value SizedExpression(Statement& statement) {
  if (!statement.Accept('<')) statement.Accept('>');
  return statement.Expression();
}

}  // namespace

void EncodeBitInstruction(Statement& statement, const m68xx::Opcode& row, int step) {
  bool branch = row.AddressMode == m68xx::Mode::BitTestBranch;
  // One error for each comma missing, as the freeware counts them.
  auto both_commas_missing = [&] {
    statement.Error(message::kSyntax);
    if (branch) statement.Error(message::kSyntax);
  };
  if (statement.AtOperandEnd()) return both_commas_missing();
  Value bit = SizedExpression(statement);
  if (bit.Number < 0 || bit.Number > 7) return statement.Error(message::kBitNumber);
  if (!statement.Accept(',')) return both_commas_missing();
  Value address = SizedExpression(statement);
  Value target;
  if (branch) {
    if (!statement.Accept(',')) return statement.Error(message::kSyntax);
    target = statement.Expression();
  }
  m68xx::Opcode ofBit = row;
  ofBit.Code = static_cast<uint8_t>(row.Code + step * bit.Number);
  statement.Emit(ofBit);
  statement.DirectAddress(address);
  if (branch) statement.Relative8(target);
}

}  // namespace crossasm
