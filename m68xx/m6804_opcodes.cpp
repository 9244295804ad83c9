// The 6804's rows in opcode-map order: the four short branches, JSR and JMP,
// short direct on $80-$83, MVI and the inherent codes, the bit instructions,
// then the accumulator's [X], immediate, [Y] and direct columns.
#include "m68xx/m6804_opcodes.h"

#include <array>

namespace m68xx {
namespace {

using enum Mode;

constexpr auto Table = std::to_array<Opcode>({
    {"BNE", Relative5, 0, 0x00, 1, 0, ""},
    {"BEQ", Relative5, 0, 0x20, 1, 0, ""},
    {"BCC", Relative5, 0, 0x40, 1, 0, ""},
    {"BCS", Relative5, 0, 0x60, 1, 0, ""},
    {"JSR", Extended12, 0, 0x80, 2, 0, ""},
    {"JMP", Extended12, 0, 0x90, 2, 0, ""},
    // Short direct: the low two bits pick $80, $81, $82 or $83.
    {"INC", ShortDirect, 0, 0xA8, 1, 0, ""},
    {"LDA", ShortDirect, 0, 0xAC, 1, 0, ""},
    {"MVI", MoveImmediate, 0, 0xB0, 3, 0, ""},
    {"RTI", Inherent, 0, 0xB2, 1, 0, ""},
    {"RTS", Inherent, 0, 0xB3, 1, 0, ""},
    {"COMA", Inherent, 0, 0xB4, 1, 0, ""},
    {"ROLA", Inherent, 0, 0xB5, 1, 0, ""},
    {"STOP", Inherent, 0, 0xB6, 1, 0, ""},
    {"WAIT", Inherent, 0, 0xB7, 1, 0, ""},
    {"DEC", ShortDirect, 0, 0xB8, 1, 0, ""},
    {"STA", ShortDirect, 0, 0xBC, 1, 0, ""},
    // Bit n adds n to the opcode.
    {"BRCLR", BitTestBranch, 0, 0xC0, 3, 0, ""},
    {"BRSET", BitTestBranch, 0, 0xC8, 3, 0, ""},
    {"BCLR", BitSetClear, 0, 0xD0, 2, 0, ""},
    {"BSET", BitSetClear, 0, 0xD8, 2, 0, ""},
    {"LDA", IndirectX, 0, 0xE0, 1, 0, ""},
    {"STA", IndirectX, 0, 0xE1, 1, 0, ""},
    {"ADD", IndirectX, 0, 0xE2, 1, 0, ""},
    {"SUB", IndirectX, 0, 0xE3, 1, 0, ""},
    {"CMP", IndirectX, 0, 0xE4, 1, 0, ""},
    {"AND", IndirectX, 0, 0xE5, 1, 0, ""},
    {"INC", IndirectX, 0, 0xE6, 1, 0, ""},
    {"DEC", IndirectX, 0, 0xE7, 1, 0, ""},
    {"LDA", Immediate8, 0, 0xE8, 2, 0, ""},
    {"ADD", Immediate8, 0, 0xEA, 2, 0, ""},
    {"SUB", Immediate8, 0, 0xEB, 2, 0, ""},
    {"CMP", Immediate8, 0, 0xEC, 2, 0, ""},
    {"AND", Immediate8, 0, 0xED, 2, 0, ""},
    {"LDA", IndirectY, 0, 0xF0, 1, 0, ""},
    {"STA", IndirectY, 0, 0xF1, 1, 0, ""},
    {"ADD", IndirectY, 0, 0xF2, 1, 0, ""},
    {"SUB", IndirectY, 0, 0xF3, 1, 0, ""},
    {"CMP", IndirectY, 0, 0xF4, 1, 0, ""},
    {"AND", IndirectY, 0, 0xF5, 1, 0, ""},
    {"INC", IndirectY, 0, 0xF6, 1, 0, ""},
    {"DEC", IndirectY, 0, 0xF7, 1, 0, ""},
    {"LDA", Direct, 0, 0xF8, 2, 0, ""},
    {"STA", Direct, 0, 0xF9, 2, 0, ""},
    {"ADD", Direct, 0, 0xFA, 2, 0, ""},
    {"SUB", Direct, 0, 0xFB, 2, 0, ""},
    {"CMP", Direct, 0, 0xFC, 2, 0, ""},
    {"AND", Direct, 0, 0xFD, 2, 0, ""},
    {"INC", Direct, 0, 0xFE, 2, 0, ""},
    {"DEC", Direct, 0, 0xFF, 2, 0, ""},
});

constexpr Synonym Synonyms[] = {
    {"BHS", "BCC"}, {"BLO", "BCS"}, {"ADDA", "ADD"}, {"SUBA", "SUB"},
    {"CMPA", "CMP"}, {"ANDA", "AND"},
};

// The transfers and register steps are short direct on X ($80) and Y ($81),
// the accumulator's are direct on A ($FF), NOP a branch to the next byte.
constexpr Shorthand Shorthands[] = {
    {"TAX", "STA", ShortDirect, 0x80, false},    {"TAY", "STA", ShortDirect, 0x81, false},
    {"TXA", "LDA", ShortDirect, 0x80, false},    {"TYA", "LDA", ShortDirect, 0x81, false},
    {"INCX", "INC", ShortDirect, 0x80, false},   {"INX", "INC", ShortDirect, 0x80, false},
    {"INCY", "INC", ShortDirect, 0x81, false},   {"INY", "INC", ShortDirect, 0x81, false},
    {"DECX", "DEC", ShortDirect, 0x80, false},   {"DEX", "DEC", ShortDirect, 0x80, false},
    {"DECY", "DEC", ShortDirect, 0x81, false},   {"DEY", "DEC", ShortDirect, 0x81, false},
    {"CLRA", "SUB", Direct, 0xFF, false},        {"ASLA", "ADD", Direct, 0xFF, false},
    {"INCA", "INC", Direct, 0xFF, false},        {"DECA", "DEC", Direct, 0xFF, false},
    {"CLRX", "MVI", MoveImmediate, 0x80, false}, {"CLRY", "MVI", MoveImmediate, 0x81, false},
    {"LDXI", "MVI", MoveImmediate, 0x80, true},  {"LDYI", "MVI", MoveImmediate, 0x81, true},
    {"NOP", "BEQ", Relative5, 0, false},
};

}  // namespace

std::span<const Opcode> M6804Opcodes() { return Table; }
std::span<const Synonym> M6804Synonyms() { return Synonyms; }
std::span<const Shorthand> M6804Shorthands() { return Shorthands; }

}  // namespace m68xx
