#include "crossasm/m6800.h"

#include "m68xx/m6800_opcodes.h"
#include "m68xx/m6801_opcodes.h"

namespace crossasm {
namespace {

using m68xx::Mode;

// The instructions without a direct form (read-modify-write, JMP) take #n as
// the extended address n, and what follows as a comment, as the freeware's do.
void EncodeM6800(Statement& statement) {
  const m68xx::Opcode* extended = statement.Row(Mode::Extended);
  if (extended && !statement.Row(Mode::Direct) && statement.Peek() == '#') {
    statement.SkipHash();
    Value address = statement.Expression();
    statement.Emit(*extended);
    return statement.Word(address.Number);
  }
  if (!EncodeGeneral(statement)) statement.Error(message::kIllegalOperand);
}

}  // namespace

const Family& M6800Family() {
  static const Family family{"as0", m68xx::M6800Opcodes(), m68xx::M6800Synonyms(), {},
                             EncodeM6800};
  return family;
}

const Family& M6801Family() {
  static const Family family{"as1", m68xx::M6801Opcodes(), m68xx::M6801Synonyms(), {},
                             EncodeM6800};
  return family;
}

}  // namespace crossasm
