// The 68HC11 family for the engine: the shared opcode map, and the bit
// instructions' operands, written with blanks (BSET $10 $01, BRSET 0,X $80 LOOP)
// as the freeware has them or with commas and '#' (BSET 0,X,#$01) as many
// sources write them; both take the processor's documented encoding.
#pragma once

#include "crossasm/family.h"

namespace crossasm {

const Family& Hc11Family();

}  // namespace crossasm
