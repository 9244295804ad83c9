// The bit instructions of the 6805 and the 6804 name their bit by number, and
// the number goes into the opcode: BSET n,dd and BRSET n,dd,rr. Both families
// read these operands alike, with the freeware's messages; only the step from
// one bit's opcode to the next differs (2 on the 6805, 1 on the 6804).
#pragma once

#include "crossasm/family.h"

namespace crossasm {

namespace message {
inline constexpr std::string_view kBitNumber = "Bit Number must be 0-7";
inline constexpr std::string_view kSyntax = "SYNTAX";  // a missing operand of a bit instruction
}  // namespace message

// Reads n,dd (and ,rr when row is a test-and-branch) and emits the instruction
// of bit n: row's opcode plus n times step, the address, the displacement.
void EncodeBitInstruction(Statement& statement, const m68xx::Opcode& row, int step);

}  // namespace crossasm
