// The 68xx processors' instruction sets as tables that read like the manuals'
// opcode maps: one row per opcode (mnemonic, addressing mode, prebyte, opcode,
// length, cycles, condition codes). The cross-assemblers and the board's CPU
// read the same rows, so each fact about an instruction lives in one place.
// Each family's table is a constant array in its own file (hc11_opcodes.cpp ...).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace m68xx {

// How an instruction finds its operand; one set for every family, so that the
// assembler's engine and the listing are written once.
enum class Mode : uint8_t {
  Inherent,           // no operand: NOP, INCA
  Immediate8,         // #byte
  Immediate16,        // #word
  Direct,             // page-zero address, one byte
  Extended,           // full address, two bytes
  IndexedX,           // unsigned 8-bit offset from X: n,X (6805: n,X)
  IndexedY,           // unsigned 8-bit offset from Y: n,Y (68HC11)
  Relative8,          // 8-bit branch displacement
  Relative16,         // 16-bit branch displacement (6809 long branches)
  BitDirect,          // 68HC11 BSET/BCLR dd mm
  BitIndexedX,        // 68HC11 BSET/BCLR ff,X mm
  BitIndexedY,        // 68HC11 BSET/BCLR ff,Y mm
  BitBranchDirect,    // 68HC11 BRSET/BRCLR dd mm rr
  BitBranchIndexedX,  // 68HC11 BRSET/BRCLR ff,X mm rr
  BitBranchIndexedY,  // 68HC11 BRSET/BRCLR ff,Y mm rr
  Indexed0,           // 6805 ,X with no offset
  Indexed16,          // 6805 16-bit offset from X
  BitSetClear,        // 6805/6804 BSET/BCLR n,dd: the bit number is in the opcode
  BitTestBranch,      // 6805/6804 BRSET/BRCLR n,dd,rr: the bit number is in the opcode
  Indexed6809,        // 6809 indexed and indirect forms through a postbyte
  RegisterPair,       // 6809 TFR/EXG r1,r2
  RegisterList,       // 6809 PSHS/PULS/PSHU/PULU register list
  ShortDirect,        // 6804 short direct (register in the opcode)
  IndirectX,          // 6804 [X]: the byte X points to
  IndirectY,          // 6804 [Y]
  Relative5,          // 6804 BNE/BEQ/BCC/BCS: a 5-bit displacement in the opcode
  Extended12,         // 6804 JMP/JSR: a 12-bit address, its top four bits in the opcode
  MoveImmediate,      // 6804 MVI dd,#ii
};

// One row of an opcode map.
struct Opcode {
  std::string_view Mnemonic;  // upper case, as the manual spells it
  Mode AddressMode;           // how the operand is written and encoded
  uint8_t Prebyte;            // 0 when none; 68HC11 0x18 0x1A 0xCD, 6809 0x10 0x11
  uint8_t Code;               // the opcode byte after any prebyte
  uint8_t Bytes;              // whole instruction length, prebyte included
  uint8_t Cycles;             // E-clock cycles (6809: before indexed extras)
  std::string_view Flags;     // condition codes in the manual's column order; '-' unchanged,
                              // '*' by the result, '0' cleared, '1' set; empty where not tabled
};

// Another name an assembler accepts for a mnemonic of the table (BHS for BCC).
struct Synonym {
  std::string_view Alias;     // upper case, as written in sources
  std::string_view Mnemonic;  // the table's own name for the same rows
};

}  // namespace m68xx
