#include "crossasm/m6800.h"

#include "m68xx/m6800_opcodes.h"
#include "m68xx/m6801_opcodes.h"

namespace crossasm {
namespace {

void EncodeM6800(Statement& statement) {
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
