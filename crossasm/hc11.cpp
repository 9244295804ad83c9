#include "crossasm/hc11.h"

#include "m68xx/hc11_opcodes.h"

namespace crossasm {
namespace {

using m68xx::Mode;

// Between the bit instructions' operands: blanks, or a comma with an optional '#'.
void SkipSeparator(Statement& statement) {
  statement.SkipBlanks();
  if (statement.Accept(',')) {
    statement.SkipBlanks();
    statement.Accept('#');
  } else {
    statement.Accept('#');
  }
}

// BSET/BCLR addr mask and BRSET/BRCLR addr mask target, addr being dd, ff,X or ff,Y.
void EncodeBitInstruction(Statement& statement, bool branch) {
  statement.SkipHash();
  Value address = statement.Expression();
  Mode mode = branch ? Mode::BitBranchDirect : Mode::BitDirect;
  if (statement.Peek() == ',' && (statement.Peek(1) == 'X' || statement.Peek(1) == 'x' ||
                                  statement.Peek(1) == 'Y' || statement.Peek(1) == 'y')) {
    statement.Advance(2);
    // As for the other indexed forms, the operand's first comma tells X from Y.
    bool y = statement.AfterFirstComma() == 'Y' || statement.AfterFirstComma() == 'y';
    mode = branch ? (y ? Mode::BitBranchIndexedY : Mode::BitBranchIndexedX)
                  : (y ? Mode::BitIndexedY : Mode::BitIndexedX);
  }
  SkipSeparator(statement);
  Value mask = statement.Expression();
  Value target;
  if (branch) {
    SkipSeparator(statement);
    target = statement.Expression();
  }
  statement.Emit(*statement.Row(mode));
  // The offset is checked as the other indexed forms check it; the freeware is silent here.
  if (mode == Mode::BitDirect || mode == Mode::BitBranchDirect) statement.DirectAddress(address);
  else statement.IndexOffset(address);
  statement.Byte(mask.Number);
  if (branch) statement.Relative8(target);
}

// The instructions without a direct form (read-modify-write, JMP): the
// freeware passes over a '#' before their operand.
bool PassesOverHash(Statement& statement) {
  return !statement.Row(Mode::Direct) && statement.Row(Mode::Extended);
}

void EncodeHc11(Statement& statement) {
  if (statement.Row(Mode::BitDirect)) return EncodeBitInstruction(statement, false);
  if (statement.Row(Mode::BitBranchDirect)) return EncodeBitInstruction(statement, true);
  if (PassesOverHash(statement)) statement.SkipHash();
  if (!EncodeGeneral(statement, StrayComma::Syntax)) statement.Error(message::kIllegalOperand);
}

}  // namespace

const Family& Hc11Family() {
  static const Family family{"as11", m68xx::Hc11Opcodes(), m68xx::Hc11Synonyms(), {},
                             EncodeHc11};
  return family;
}

}  // namespace crossasm
