// The 6800 and 6801 families for the engine. Every operand form of these
// processors is one the engine shares (inherent, #imm, n,X, direct or
// extended, relative), so each family is its opcode map and its synonyms.
// The 6800 has no JSR direct: a page-zero subroutine is called extended.
#pragma once

#include "crossasm/family.h"

namespace crossasm {

const Family& M6800Family();  // as0: 6800, 6802, 6808
const Family& M6801Family();  // as1: 6801, 6803

}  // namespace crossasm
