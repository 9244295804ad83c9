// The 6800's opcode map (the 6802 and 6808 run the same code), and the rows
// the 6801 keeps from it unchanged: same opcode, length, cycles and flags.
// The 6801's own table (m6801_opcodes.h) joins those rows to its additions and
// to the rows where its faster bus changed the cycle counts.
// Flags are in the manual's column order: H I N Z V C.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "m68xx/opcode.h"

namespace m68xx {

// Every 6800 opcode, one row each.
std::span<const Opcode> M6800Opcodes();

// The other names the 6800's assembler accepts (BHS for BCC, LSL for ASL ...).
std::span<const Synonym> M6800Synonyms();

// One table out of two, at compile time.
template <std::size_t N, std::size_t M>
constexpr std::array<Opcode, N + M> JoinRows(const std::array<Opcode, N>& first,
                                             const std::array<Opcode, M>& second) {
  std::array<Opcode, N + M> rows{};
  std::copy(first.begin(), first.end(), rows.begin());
  std::copy(second.begin(), second.end(), rows.begin() + N);
  return rows;
}

namespace m6800 {

using enum Mode;

// The rows that read the same in the 6800's and the 6801's manuals.
inline constexpr auto SharedRows = std::to_array<Opcode>({
    // Inherent, two cycles on both processors.
    {"NOP", Inherent, 0, 0x01, 1, 2, "------"},
    {"TAP", Inherent, 0, 0x06, 1, 2, "******"},
    {"TPA", Inherent, 0, 0x07, 1, 2, "------"},
    {"CLV", Inherent, 0, 0x0A, 1, 2, "----0-"},
    {"SEV", Inherent, 0, 0x0B, 1, 2, "----1-"},
    {"CLC", Inherent, 0, 0x0C, 1, 2, "-----0"},
    {"SEC", Inherent, 0, 0x0D, 1, 2, "-----1"},
    {"CLI", Inherent, 0, 0x0E, 1, 2, "-0----"},
    {"SEI", Inherent, 0, 0x0F, 1, 2, "-1----"},
    {"SBA", Inherent, 0, 0x10, 1, 2, "--****"},
    {"CBA", Inherent, 0, 0x11, 1, 2, "--****"},
    {"TAB", Inherent, 0, 0x16, 1, 2, "--**0-"},
    {"TBA", Inherent, 0, 0x17, 1, 2, "--**0-"},
    {"DAA", Inherent, 0, 0x19, 1, 2, "--****"},
    {"ABA", Inherent, 0, 0x1B, 1, 2, "*-****"},
    {"PULA", Inherent, 0, 0x32, 1, 4, "------"},
    {"PULB", Inherent, 0, 0x33, 1, 4, "------"},
    {"RTS", Inherent, 0, 0x39, 1, 5, "------"},
    {"RTI", Inherent, 0, 0x3B, 1, 10, "******"},
    {"WAI", Inherent, 0, 0x3E, 1, 9, "-*----"},
    {"SWI", Inherent, 0, 0x3F, 1, 12, "-1----"},
    // Accumulator A and B.
    {"NEGA", Inherent, 0, 0x40, 1, 2, "--****"},
    {"COMA", Inherent, 0, 0x43, 1, 2, "--**01"},
    {"LSRA", Inherent, 0, 0x44, 1, 2, "--0***"},
    {"RORA", Inherent, 0, 0x46, 1, 2, "--****"},
    {"ASRA", Inherent, 0, 0x47, 1, 2, "--****"},
    {"ASLA", Inherent, 0, 0x48, 1, 2, "--****"},
    {"ROLA", Inherent, 0, 0x49, 1, 2, "--****"},
    {"DECA", Inherent, 0, 0x4A, 1, 2, "--***-"},
    {"INCA", Inherent, 0, 0x4C, 1, 2, "--***-"},
    {"TSTA", Inherent, 0, 0x4D, 1, 2, "--**00"},
    {"CLRA", Inherent, 0, 0x4F, 1, 2, "--0100"},
    {"NEGB", Inherent, 0, 0x50, 1, 2, "--****"},
    {"COMB", Inherent, 0, 0x53, 1, 2, "--**01"},
    {"LSRB", Inherent, 0, 0x54, 1, 2, "--0***"},
    {"RORB", Inherent, 0, 0x56, 1, 2, "--****"},
    {"ASRB", Inherent, 0, 0x57, 1, 2, "--****"},
    {"ASLB", Inherent, 0, 0x58, 1, 2, "--****"},
    {"ROLB", Inherent, 0, 0x59, 1, 2, "--****"},
    {"DECB", Inherent, 0, 0x5A, 1, 2, "--***-"},
    {"INCB", Inherent, 0, 0x5C, 1, 2, "--***-"},
    {"TSTB", Inherent, 0, 0x5D, 1, 2, "--**00"},
    {"CLRB", Inherent, 0, 0x5F, 1, 2, "--0100"},
    // Read-modify-write on memory, extended: six cycles on both.
    {"NEG", Extended, 0, 0x70, 3, 6, "--****"},
    {"COM", Extended, 0, 0x73, 3, 6, "--**01"},
    {"LSR", Extended, 0, 0x74, 3, 6, "--0***"},
    {"ROR", Extended, 0, 0x76, 3, 6, "--****"},
    {"ASR", Extended, 0, 0x77, 3, 6, "--****"},
    {"ASL", Extended, 0, 0x78, 3, 6, "--****"},
    {"ROL", Extended, 0, 0x79, 3, 6, "--****"},
    {"DEC", Extended, 0, 0x7A, 3, 6, "--***-"},
    {"INC", Extended, 0, 0x7C, 3, 6, "--***-"},
    {"TST", Extended, 0, 0x7D, 3, 6, "--**00"},
    {"JMP", Extended, 0, 0x7E, 3, 3, "------"},
    {"CLR", Extended, 0, 0x7F, 3, 6, "--0100"},
    // Accumulator A from memory: immediate 2, direct 3, extended 4.
    {"SUBA", Immediate8, 0, 0x80, 2, 2, "--****"},
    {"CMPA", Immediate8, 0, 0x81, 2, 2, "--****"},
    {"SBCA", Immediate8, 0, 0x82, 2, 2, "--****"},
    {"ANDA", Immediate8, 0, 0x84, 2, 2, "--**0-"},
    {"BITA", Immediate8, 0, 0x85, 2, 2, "--**0-"},
    {"LDAA", Immediate8, 0, 0x86, 2, 2, "--**0-"},
    {"EORA", Immediate8, 0, 0x88, 2, 2, "--**0-"},
    {"ADCA", Immediate8, 0, 0x89, 2, 2, "*-****"},
    {"ORAA", Immediate8, 0, 0x8A, 2, 2, "--**0-"},
    {"ADDA", Immediate8, 0, 0x8B, 2, 2, "*-****"},
    {"LDS", Immediate16, 0, 0x8E, 3, 3, "--**0-"},
    {"SUBA", Direct, 0, 0x90, 2, 3, "--****"},
    {"CMPA", Direct, 0, 0x91, 2, 3, "--****"},
    {"SBCA", Direct, 0, 0x92, 2, 3, "--****"},
    {"ANDA", Direct, 0, 0x94, 2, 3, "--**0-"},
    {"BITA", Direct, 0, 0x95, 2, 3, "--**0-"},
    {"LDAA", Direct, 0, 0x96, 2, 3, "--**0-"},
    {"EORA", Direct, 0, 0x98, 2, 3, "--**0-"},
    {"ADCA", Direct, 0, 0x99, 2, 3, "*-****"},
    {"ORAA", Direct, 0, 0x9A, 2, 3, "--**0-"},
    {"ADDA", Direct, 0, 0x9B, 2, 3, "*-****"},
    {"LDS", Direct, 0, 0x9E, 2, 4, "--**0-"},
    {"SUBA", Extended, 0, 0xB0, 3, 4, "--****"},
    {"CMPA", Extended, 0, 0xB1, 3, 4, "--****"},
    {"SBCA", Extended, 0, 0xB2, 3, 4, "--****"},
    {"ANDA", Extended, 0, 0xB4, 3, 4, "--**0-"},
    {"BITA", Extended, 0, 0xB5, 3, 4, "--**0-"},
    {"LDAA", Extended, 0, 0xB6, 3, 4, "--**0-"},
    {"EORA", Extended, 0, 0xB8, 3, 4, "--**0-"},
    {"ADCA", Extended, 0, 0xB9, 3, 4, "*-****"},
    {"ORAA", Extended, 0, 0xBA, 3, 4, "--**0-"},
    {"ADDA", Extended, 0, 0xBB, 3, 4, "*-****"},
    {"LDS", Extended, 0, 0xBE, 3, 5, "--**0-"},
    // Accumulator B from memory, the same columns.
    {"SUBB", Immediate8, 0, 0xC0, 2, 2, "--****"},
    {"CMPB", Immediate8, 0, 0xC1, 2, 2, "--****"},
    {"SBCB", Immediate8, 0, 0xC2, 2, 2, "--****"},
    {"ANDB", Immediate8, 0, 0xC4, 2, 2, "--**0-"},
    {"BITB", Immediate8, 0, 0xC5, 2, 2, "--**0-"},
    {"LDAB", Immediate8, 0, 0xC6, 2, 2, "--**0-"},
    {"EORB", Immediate8, 0, 0xC8, 2, 2, "--**0-"},
    {"ADCB", Immediate8, 0, 0xC9, 2, 2, "*-****"},
    {"ORAB", Immediate8, 0, 0xCA, 2, 2, "--**0-"},
    {"ADDB", Immediate8, 0, 0xCB, 2, 2, "*-****"},
    {"LDX", Immediate16, 0, 0xCE, 3, 3, "--**0-"},
    {"SUBB", Direct, 0, 0xD0, 2, 3, "--****"},
    {"CMPB", Direct, 0, 0xD1, 2, 3, "--****"},
    {"SBCB", Direct, 0, 0xD2, 2, 3, "--****"},
    {"ANDB", Direct, 0, 0xD4, 2, 3, "--**0-"},
    {"BITB", Direct, 0, 0xD5, 2, 3, "--**0-"},
    {"LDAB", Direct, 0, 0xD6, 2, 3, "--**0-"},
    {"EORB", Direct, 0, 0xD8, 2, 3, "--**0-"},
    {"ADCB", Direct, 0, 0xD9, 2, 3, "*-****"},
    {"ORAB", Direct, 0, 0xDA, 2, 3, "--**0-"},
    {"ADDB", Direct, 0, 0xDB, 2, 3, "*-****"},
    {"LDX", Direct, 0, 0xDE, 2, 4, "--**0-"},
    {"SUBB", Extended, 0, 0xF0, 3, 4, "--****"},
    {"CMPB", Extended, 0, 0xF1, 3, 4, "--****"},
    {"SBCB", Extended, 0, 0xF2, 3, 4, "--****"},
    {"ANDB", Extended, 0, 0xF4, 3, 4, "--**0-"},
    {"BITB", Extended, 0, 0xF5, 3, 4, "--**0-"},
    {"LDAB", Extended, 0, 0xF6, 3, 4, "--**0-"},
    {"EORB", Extended, 0, 0xF8, 3, 4, "--**0-"},
    {"ADCB", Extended, 0, 0xF9, 3, 4, "*-****"},
    {"ORAB", Extended, 0, 0xFA, 3, 4, "--**0-"},
    {"ADDB", Extended, 0, 0xFB, 3, 4, "*-****"},
    {"LDX", Extended, 0, 0xFE, 3, 5, "--**0-"},
});

}  // namespace m6800
}  // namespace m68xx
