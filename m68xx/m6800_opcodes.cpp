// The 6800's rows that the 6801 times differently, and the whole 6800 table.
#include "m68xx/m6800_opcodes.h"

namespace m68xx {
namespace {

using enum Mode;

// The slower 6800 bus: four cycles a branch, seven a memory operation on n,X.
constexpr auto OwnRows = std::to_array<Opcode>({
    {"INX", Inherent, 0, 0x08, 1, 4, "---*--"},
    {"DEX", Inherent, 0, 0x09, 1, 4, "---*--"},
    {"BRA", Relative8, 0, 0x20, 2, 4, "------"},
    {"BHI", Relative8, 0, 0x22, 2, 4, "------"},
    {"BLS", Relative8, 0, 0x23, 2, 4, "------"},
    {"BCC", Relative8, 0, 0x24, 2, 4, "------"},
    {"BCS", Relative8, 0, 0x25, 2, 4, "------"},
    {"BNE", Relative8, 0, 0x26, 2, 4, "------"},
    {"BEQ", Relative8, 0, 0x27, 2, 4, "------"},
    {"BVC", Relative8, 0, 0x28, 2, 4, "------"},
    {"BVS", Relative8, 0, 0x29, 2, 4, "------"},
    {"BPL", Relative8, 0, 0x2A, 2, 4, "------"},
    {"BMI", Relative8, 0, 0x2B, 2, 4, "------"},
    {"BGE", Relative8, 0, 0x2C, 2, 4, "------"},
    {"BLT", Relative8, 0, 0x2D, 2, 4, "------"},
    {"BGT", Relative8, 0, 0x2E, 2, 4, "------"},
    {"BLE", Relative8, 0, 0x2F, 2, 4, "------"},
    {"TSX", Inherent, 0, 0x30, 1, 4, "------"},
    {"INS", Inherent, 0, 0x31, 1, 4, "------"},
    {"DES", Inherent, 0, 0x34, 1, 4, "------"},
    {"TXS", Inherent, 0, 0x35, 1, 4, "------"},
    {"PSHA", Inherent, 0, 0x36, 1, 4, "------"},
    {"PSHB", Inherent, 0, 0x37, 1, 4, "------"},
    {"NEG", IndexedX, 0, 0x60, 2, 7, "--****"},
    {"COM", IndexedX, 0, 0x63, 2, 7, "--**01"},
    {"LSR", IndexedX, 0, 0x64, 2, 7, "--0***"},
    {"ROR", IndexedX, 0, 0x66, 2, 7, "--****"},
    {"ASR", IndexedX, 0, 0x67, 2, 7, "--****"},
    {"ASL", IndexedX, 0, 0x68, 2, 7, "--****"},
    {"ROL", IndexedX, 0, 0x69, 2, 7, "--****"},
    {"DEC", IndexedX, 0, 0x6A, 2, 7, "--***-"},
    {"INC", IndexedX, 0, 0x6C, 2, 7, "--***-"},
    {"TST", IndexedX, 0, 0x6D, 2, 7, "--**00"},
    {"JMP", IndexedX, 0, 0x6E, 2, 4, "------"},
    {"CLR", IndexedX, 0, 0x6F, 2, 7, "--0100"},
    {"CPX", Immediate16, 0, 0x8C, 3, 3, "--***-"},
    {"BSR", Relative8, 0, 0x8D, 2, 8, "------"},
    {"STAA", Direct, 0, 0x97, 2, 4, "--**0-"},
    {"CPX", Direct, 0, 0x9C, 2, 4, "--***-"},
    {"STS", Direct, 0, 0x9F, 2, 5, "--**0-"},
    {"SUBA", IndexedX, 0, 0xA0, 2, 5, "--****"},
    {"CMPA", IndexedX, 0, 0xA1, 2, 5, "--****"},
    {"SBCA", IndexedX, 0, 0xA2, 2, 5, "--****"},
    {"ANDA", IndexedX, 0, 0xA4, 2, 5, "--**0-"},
    {"BITA", IndexedX, 0, 0xA5, 2, 5, "--**0-"},
    {"LDAA", IndexedX, 0, 0xA6, 2, 5, "--**0-"},
    {"STAA", IndexedX, 0, 0xA7, 2, 6, "--**0-"},
    {"EORA", IndexedX, 0, 0xA8, 2, 5, "--**0-"},
    {"ADCA", IndexedX, 0, 0xA9, 2, 5, "*-****"},
    {"ORAA", IndexedX, 0, 0xAA, 2, 5, "--**0-"},
    {"ADDA", IndexedX, 0, 0xAB, 2, 5, "*-****"},
    {"CPX", IndexedX, 0, 0xAC, 2, 6, "--***-"},
    {"JSR", IndexedX, 0, 0xAD, 2, 8, "------"},
    {"LDS", IndexedX, 0, 0xAE, 2, 6, "--**0-"},
    {"STS", IndexedX, 0, 0xAF, 2, 7, "--**0-"},
    {"STAA", Extended, 0, 0xB7, 3, 5, "--**0-"},
    {"CPX", Extended, 0, 0xBC, 3, 5, "--***-"},
    {"JSR", Extended, 0, 0xBD, 3, 9, "------"},
    {"STS", Extended, 0, 0xBF, 3, 6, "--**0-"},
    {"STAB", Direct, 0, 0xD7, 2, 4, "--**0-"},
    {"STX", Direct, 0, 0xDF, 2, 5, "--**0-"},
    {"SUBB", IndexedX, 0, 0xE0, 2, 5, "--****"},
    {"CMPB", IndexedX, 0, 0xE1, 2, 5, "--****"},
    {"SBCB", IndexedX, 0, 0xE2, 2, 5, "--****"},
    {"ANDB", IndexedX, 0, 0xE4, 2, 5, "--**0-"},
    {"BITB", IndexedX, 0, 0xE5, 2, 5, "--**0-"},
    {"LDAB", IndexedX, 0, 0xE6, 2, 5, "--**0-"},
    {"STAB", IndexedX, 0, 0xE7, 2, 6, "--**0-"},
    {"EORB", IndexedX, 0, 0xE8, 2, 5, "--**0-"},
    {"ADCB", IndexedX, 0, 0xE9, 2, 5, "*-****"},
    {"ORAB", IndexedX, 0, 0xEA, 2, 5, "--**0-"},
    {"ADDB", IndexedX, 0, 0xEB, 2, 5, "*-****"},
    {"LDX", IndexedX, 0, 0xEE, 2, 6, "--**0-"},
    {"STX", IndexedX, 0, 0xEF, 2, 7, "--**0-"},
    {"STAB", Extended, 0, 0xF7, 3, 5, "--**0-"},
    {"STX", Extended, 0, 0xFF, 3, 6, "--**0-"},
});

constexpr auto Table = JoinRows(m6800::SharedRows, OwnRows);

constexpr Synonym Synonyms[] = {
    {"LSL", "ASL"}, {"LSLA", "ASLA"}, {"LSLB", "ASLB"}, {"BHS", "BCC"}, {"BLO", "BCS"},
};

}  // namespace

std::span<const Opcode> M6800Opcodes() { return Table; }
std::span<const Synonym> M6800Synonyms() { return Synonyms; }

}  // namespace m68xx
