// The 6801's rows: what it adds to the 6800 and what it times differently.
#include "m68xx/m6801_opcodes.h"

#include "m68xx/m6800_opcodes.h"

namespace m68xx {
namespace {

using enum Mode;

// Three cycles a branch, six a memory operation on n,X, and the new instructions.
constexpr auto OwnRows = std::to_array<Opcode>({
    {"LSRD", Inherent, 0, 0x04, 1, 3, "--0***"},
    {"ASLD", Inherent, 0, 0x05, 1, 3, "--****"},
    {"INX", Inherent, 0, 0x08, 1, 3, "---*--"},
    {"DEX", Inherent, 0, 0x09, 1, 3, "---*--"},
    {"BRA", Relative8, 0, 0x20, 2, 3, "------"},
    {"BRN", Relative8, 0, 0x21, 2, 3, "------"},
    {"BHI", Relative8, 0, 0x22, 2, 3, "------"},
    {"BLS", Relative8, 0, 0x23, 2, 3, "------"},
    {"BCC", Relative8, 0, 0x24, 2, 3, "------"},
    {"BCS", Relative8, 0, 0x25, 2, 3, "------"},
    {"BNE", Relative8, 0, 0x26, 2, 3, "------"},
    {"BEQ", Relative8, 0, 0x27, 2, 3, "------"},
    {"BVC", Relative8, 0, 0x28, 2, 3, "------"},
    {"BVS", Relative8, 0, 0x29, 2, 3, "------"},
    {"BPL", Relative8, 0, 0x2A, 2, 3, "------"},
    {"BMI", Relative8, 0, 0x2B, 2, 3, "------"},
    {"BGE", Relative8, 0, 0x2C, 2, 3, "------"},
    {"BLT", Relative8, 0, 0x2D, 2, 3, "------"},
    {"BGT", Relative8, 0, 0x2E, 2, 3, "------"},
    {"BLE", Relative8, 0, 0x2F, 2, 3, "------"},
    {"TSX", Inherent, 0, 0x30, 1, 3, "------"},
    {"INS", Inherent, 0, 0x31, 1, 3, "------"},
    {"DES", Inherent, 0, 0x34, 1, 3, "------"},
    {"TXS", Inherent, 0, 0x35, 1, 3, "------"},
    {"PSHA", Inherent, 0, 0x36, 1, 3, "------"},
    {"PSHB", Inherent, 0, 0x37, 1, 3, "------"},
    {"PULX", Inherent, 0, 0x38, 1, 5, "------"},
    {"ABX", Inherent, 0, 0x3A, 1, 3, "------"},
    {"PSHX", Inherent, 0, 0x3C, 1, 4, "------"},
    {"MUL", Inherent, 0, 0x3D, 1, 10, "-----*"},
    {"NEG", IndexedX, 0, 0x60, 2, 6, "--****"},
    {"COM", IndexedX, 0, 0x63, 2, 6, "--**01"},
    {"LSR", IndexedX, 0, 0x64, 2, 6, "--0***"},
    {"ROR", IndexedX, 0, 0x66, 2, 6, "--****"},
    {"ASR", IndexedX, 0, 0x67, 2, 6, "--****"},
    {"ASL", IndexedX, 0, 0x68, 2, 6, "--****"},
    {"ROL", IndexedX, 0, 0x69, 2, 6, "--****"},
    {"DEC", IndexedX, 0, 0x6A, 2, 6, "--***-"},
    {"INC", IndexedX, 0, 0x6C, 2, 6, "--***-"},
    {"TST", IndexedX, 0, 0x6D, 2, 6, "--**00"},
    {"JMP", IndexedX, 0, 0x6E, 2, 3, "------"},
    {"CLR", IndexedX, 0, 0x6F, 2, 6, "--0100"},
    {"SUBD", Immediate16, 0, 0x83, 3, 4, "--****"},
    {"CPX", Immediate16, 0, 0x8C, 3, 4, "--****"},
    {"BSR", Relative8, 0, 0x8D, 2, 6, "------"},
    {"SUBD", Direct, 0, 0x93, 2, 5, "--****"},
    {"STAA", Direct, 0, 0x97, 2, 3, "--**0-"},
    {"CPX", Direct, 0, 0x9C, 2, 5, "--****"},
    {"JSR", Direct, 0, 0x9D, 2, 5, "------"},
    {"STS", Direct, 0, 0x9F, 2, 4, "--**0-"},
    {"SUBA", IndexedX, 0, 0xA0, 2, 4, "--****"},
    {"CMPA", IndexedX, 0, 0xA1, 2, 4, "--****"},
    {"SBCA", IndexedX, 0, 0xA2, 2, 4, "--****"},
    {"SUBD", IndexedX, 0, 0xA3, 2, 6, "--****"},
    {"ANDA", IndexedX, 0, 0xA4, 2, 4, "--**0-"},
    {"BITA", IndexedX, 0, 0xA5, 2, 4, "--**0-"},
    {"LDAA", IndexedX, 0, 0xA6, 2, 4, "--**0-"},
    {"STAA", IndexedX, 0, 0xA7, 2, 4, "--**0-"},
    {"EORA", IndexedX, 0, 0xA8, 2, 4, "--**0-"},
    {"ADCA", IndexedX, 0, 0xA9, 2, 4, "*-****"},
    {"ORAA", IndexedX, 0, 0xAA, 2, 4, "--**0-"},
    {"ADDA", IndexedX, 0, 0xAB, 2, 4, "*-****"},
    {"CPX", IndexedX, 0, 0xAC, 2, 6, "--****"},
    {"JSR", IndexedX, 0, 0xAD, 2, 6, "------"},
    {"LDS", IndexedX, 0, 0xAE, 2, 5, "--**0-"},
    {"STS", IndexedX, 0, 0xAF, 2, 5, "--**0-"},
    {"SUBD", Extended, 0, 0xB3, 3, 6, "--****"},
    {"STAA", Extended, 0, 0xB7, 3, 4, "--**0-"},
    {"CPX", Extended, 0, 0xBC, 3, 6, "--****"},
    {"JSR", Extended, 0, 0xBD, 3, 6, "------"},
    {"STS", Extended, 0, 0xBF, 3, 5, "--**0-"},
    {"ADDD", Immediate16, 0, 0xC3, 3, 4, "--****"},
    {"LDD", Immediate16, 0, 0xCC, 3, 3, "--**0-"},
    {"ADDD", Direct, 0, 0xD3, 2, 5, "--****"},
    {"STAB", Direct, 0, 0xD7, 2, 3, "--**0-"},
    {"LDD", Direct, 0, 0xDC, 2, 4, "--**0-"},
    {"STD", Direct, 0, 0xDD, 2, 4, "--**0-"},
    {"STX", Direct, 0, 0xDF, 2, 4, "--**0-"},
    {"SUBB", IndexedX, 0, 0xE0, 2, 4, "--****"},
    {"CMPB", IndexedX, 0, 0xE1, 2, 4, "--****"},
    {"SBCB", IndexedX, 0, 0xE2, 2, 4, "--****"},
    {"ADDD", IndexedX, 0, 0xE3, 2, 6, "--****"},
    {"ANDB", IndexedX, 0, 0xE4, 2, 4, "--**0-"},
    {"BITB", IndexedX, 0, 0xE5, 2, 4, "--**0-"},
    {"LDAB", IndexedX, 0, 0xE6, 2, 4, "--**0-"},
    {"STAB", IndexedX, 0, 0xE7, 2, 4, "--**0-"},
    {"EORB", IndexedX, 0, 0xE8, 2, 4, "--**0-"},
    {"ADCB", IndexedX, 0, 0xE9, 2, 4, "*-****"},
    {"ORAB", IndexedX, 0, 0xEA, 2, 4, "--**0-"},
    {"ADDB", IndexedX, 0, 0xEB, 2, 4, "*-****"},
    {"LDD", IndexedX, 0, 0xEC, 2, 5, "--**0-"},
    {"STD", IndexedX, 0, 0xED, 2, 5, "--**0-"},
    {"LDX", IndexedX, 0, 0xEE, 2, 5, "--**0-"},
    {"STX", IndexedX, 0, 0xEF, 2, 5, "--**0-"},
    {"ADDD", Extended, 0, 0xF3, 3, 6, "--****"},
    {"STAB", Extended, 0, 0xF7, 3, 4, "--**0-"},
    {"LDD", Extended, 0, 0xFC, 3, 5, "--**0-"},
    {"STD", Extended, 0, 0xFD, 3, 5, "--**0-"},
    {"STX", Extended, 0, 0xFF, 3, 5, "--**0-"},
});

constexpr auto Table = JoinRows(m6800::SharedRows, OwnRows);

constexpr Synonym Synonyms[] = {
    {"LSL", "ASL"}, {"LSLA", "ASLA"}, {"LSLB", "ASLB"}, {"LSLD", "ASLD"},
    {"BHS", "BCC"}, {"BLO", "BCS"},
};

}  // namespace

std::span<const Opcode> M6801Opcodes() { return Table; }
std::span<const Synonym> M6801Synonyms() { return Synonyms; }

}  // namespace m68xx
