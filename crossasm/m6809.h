// The 6809 family for the engine: the shared opcode map, and the operands the
// other families lack: the indexed and indirect forms behind a postbyte
// (n,R  A,R  ,R+  ,--R  n,PCR  [n,R]  [addr]), the register pairs of TFR and
// EXG, and the register lists of the pushes and pulls. Where the freeware
// chooses an offset's size (5, 8 or 16 bits, forward references long), so do we.
#pragma once

#include "crossasm/family.h"

namespace crossasm {

const Family& M6809Family();

}  // namespace crossasm
