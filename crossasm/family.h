// How a processor family plugs into the cross-assembler engine.
// The engine reads the sources, keeps the symbols, runs the two passes, does
// the pseudo-ops (ORG FCB FDB FCC RMB BSZ ZMB FILL EQU OPT PAGE ...) and writes
// the messages, the listing and the S-records. A family gives its opcode table
// and one Encode function; Encode reads the operand through a Statement and
// emits bytes through it. EncodeGeneral does the forms most families share, so
// a family's own code is only its special operand forms (bit instructions,
// 6809 indexed postbytes, register lists ...).
//
// A family's program is then a thin main:
//   int main(int argc, char** argv) { return crossasm::Main(crossasm::Hc11Family(), argc, argv); }
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "m68xx/opcode.h"

namespace crossasm {

class Assembly;  // the engine's state, private to the engine

// The messages whose texts the families share, spelt as the freeware prints them.
namespace message {
inline constexpr std::string_view kUnrecognizedMnemonic = "Unrecognized Mnemonic";
inline constexpr std::string_view kUndefinedOnPass2 = "symbol Undefined on pass 2";
inline constexpr std::string_view kBranchOutOfRange = "Branch out of Range";
inline constexpr std::string_view kImmediateIllegal = "Immediate Addressing Illegal";
// A warning where the freeware passes over a '#' (branches, read-modify-write).
inline constexpr std::string_view kHashIgnored = "'#' ignored";
// Warnings where the freeware passes over a size operator in a plain expression
// (FCB >ADDR gives the low byte there, and so here).
inline constexpr std::string_view kLessIgnored = "'<' ignored";
inline constexpr std::string_view kGreaterIgnored = "'>' ignored";
inline constexpr std::string_view kIndexedAssumed = "Indexed Addressing Assumed";   // a warning
inline constexpr std::string_view kValueTruncated = "Value truncated";   // a warning: FCB
inline constexpr std::string_view kOffsetTruncated = "Value Truncated";  // a warning: n,X
// A warning where an address past $FF meets a form with a one-byte address only
// (BSET $1004 is BSET $04): the freeware cuts it to its low byte in silence.
inline constexpr std::string_view kAddressTruncated = "Direct Address Truncated";
inline constexpr std::string_view kOperandRequired = "Operand Required";
inline constexpr std::string_view kMissingDelimiter = "Missing Delimiter";
inline constexpr std::string_view kIllegalRegister = "Illegal Register";
inline constexpr std::string_view kIllegalOperand = "Illegal Operand";
}  // namespace message

// An expression's value as the pass sees it.
struct Value {
  int32_t Number = 0;    // the value; a symbol not known (yet) counts as 0 in it
  bool Forward = false;  // a symbol in it was not yet known in pass one at this point:
                         // take the long form (extended, 16-bit offset) in both passes
};

// One instruction being assembled: its mnemonic's rows, a cursor over its
// operand text, and the output of its bytes. Valid only during Encode.
class Statement {
 public:
  explicit Statement(Assembly& assembly) : assembly_(assembly) {}

  // The mnemonic as the table spells it, and its row in a mode (null if none).
  std::string_view Mnemonic() const;
  std::string_view WrittenMnemonic() const;  // as the source has it, upper-cased: a synonym's own name
  const m68xx::Opcode* Row(m68xx::Mode mode) const;

  // The operand text from the cursor: the rest of the line after the mnemonic
  // and its blanks. What Encode leaves unread is a comment.
  char Peek(size_t ahead = 0) const;  // '\0' past the end of the line
  bool Accept(char c);                // takes c if next (letters in either case)
  void SkipBlanks();                  // blanks and tabs
  bool AtOperandEnd() const;          // at a blank, a tab or the end of the line
  bool OperandHasComma() const;       // a ',' before the operand's first blank, a "'," too
  char AfterFirstComma() const;       // the character after that first ',' ('\0' if none)
  std::string_view Rest() const;
  void Advance(size_t count);
  Value Expression();                 // reads an expression; errors already reported
  void SkipHash();                    // passes over a '#' the freeware ignores, with a warning

  // Output. Each call appends at the instruction's end; Location is its start.
  void Emit(const m68xx::Opcode& row);  // prebyte and opcode; row's cycles go to the listing
  void Byte(int32_t value);             // low 8 bits, silently, as instructions do
  void DirectAddress(const Value& address);  // low 8 bits, warning if it does not fit in them
  void IndexOffset(const Value& offset);     // an n,X offset: the same, with the offset's warning
  void Word(int32_t value);             // low 16 bits, high byte first
  void Relative8(const Value& target);  // displacement from the end of this byte
  void Relative16(const Value& target); // displacement from the end of these two bytes
  void AddCycles(int cycles);           // extra cycles of a form (6809 indexed)
  uint16_t Location() const;            // address of the instruction's first byte
  int Pass() const;                     // 1 or 2

  // Messages at this line. A pass-one error cancels pass two.
  void Error(std::string_view text);
  void Warning(std::string_view text);  // printed "Warning --- text"

 private:
  Assembly& assembly_;
};

// The forms most families share, each taken if the mnemonic has the row:
// inherent; #imm (8 or 16 bits by the row); n,X and n,Y (also ,X); <n direct,
// >n extended, n direct when known in pass one and under $100, else extended;
// relative branches, where a '#' is passed over with a warning as the freeware
// passes over it. Returns false if no row fits the operand (it may be partly read).
// An operand whose expression stops short of a comma further on ("(5),X",
// "',") is indexed in most of the freeware's assemblers, a "Syntax" error in as11's.
enum class StrayComma : uint8_t { Indexed, Syntax };
bool EncodeGeneral(Statement& statement, StrayComma stray_comma = StrayComma::Indexed);

// A symbol defined before the source is read (the 6804's registers).
struct PredefinedSymbol {
  std::string_view Name;
  int32_t Number;
};

struct Family {
  std::string_view ProgramName;              // "as11", for the usage line
  std::span<const m68xx::Opcode> Opcodes;    // the whole table
  std::span<const m68xx::Synonym> Synonyms;  // other names for its mnemonics
  std::span<const PredefinedSymbol> Symbols;
  void (*Encode)(Statement& statement);      // one instruction; must emit or report
};

// A family's whole program: the freeware command line, the assembly, the
// listing on standard output, the .s19 file; returns the error count, at most 255.
int Main(const Family& family, int argc, char** argv);

}  // namespace crossasm
