// The cross-assembler engine: two passes over the sources held in memory.
// Pass one defines the symbols and sizes every line; any error there ends the
// run with only the messages. Pass two emits the bytes into the S-record
// stream and the listing. Each line is a view into its source's text, and the
// per-line buffers are kept between lines, so the hot path does not allocate.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "crossasm/family.h"
#include "crossasm/name_table.h"
#include "crossasm/srecord.h"

namespace crossasm {

// What the listing shows; the command line and OPT set them.
struct Options {
  bool Listing = false;         // l / nol
  bool Cycles = false;          // c / noc: cycle counts in the listing
  bool CrossReference = false;  // cre: symbols with the lines that use them
  bool SymbolTable = false;     // s: symbols and their values
};

// One source file, whole in memory.
struct SourceText {
  std::string Name;  // as given on the command line, for messages and the .s19
  std::string Text;  // the bytes as read
};

// What an assembly gives back.
struct AssemblyResult {
  std::string Output;         // messages and listing, as printed on standard output
                              // (only what is left over after the sink, if one was given)
  std::string Records;        // the S-record file's contents (empty with any error)
  int Errors = 0;             // errors, warnings not counted
};

// Takes pass two's messages and listing piece by piece as they are made, so a
// long listing goes out while the assembly runs instead of being held whole.
class OutputSink {
 public:
  virtual void Write(std::string_view text) = 0;

 protected:
  ~OutputSink() = default;
};

// With a sink, pass two's output goes to it and Output keeps only what pass
// one printed when its errors cancelled pass two.
AssemblyResult Assemble(const Family& family, const std::vector<SourceText>& sources,
                        const Options& options, OutputSink* sink = nullptr);

// The rows of one mnemonic, by mode.
struct MnemonicRows {
  static constexpr size_t kModes = static_cast<size_t>(m68xx::Mode::MoveImmediate) + 1;
  std::string_view Name;                          // as the table spells it
  const m68xx::Opcode* ByMode[kModes] = {};       // indexed by m68xx::Mode
};

struct Symbol {
  std::string Name;
  int32_t Number = 0;
  int Line = 0;                // line that defines it
  bool Known = false;          // its value did not depend on a symbol unknown at its line
  bool Seen = false;           // pass two has reached its definition
  std::vector<int> References; // lines that use it, for the cross reference
};

class Assembly {
 public:
  Assembly(const Family& family, const Options& options, OutputSink* sink);
  AssemblyResult Run(const std::vector<SourceText>& sources);

  // The operations Statement forwards to.
  const MnemonicRows* CurrentRows() const { return rows_; }
  std::string_view WrittenMnemonic() const { return upper_; }
  std::string_view Operand() const { return line_.substr(cursor_); }
  std::string_view WholeOperand() const { return line_.substr(operand_start_); }
  size_t& Cursor() { return cursor_; }
  std::string_view Line() const { return line_; }
  char CharAt(size_t at) const { return at < line_.size() ? line_[at] : '\0'; }  // '\0' past the end
  size_t CursorAt() const { return cursor_; }
  Value Evaluate();
  void EmitByte(uint8_t byte) { bytes_.push_back(byte); }
  void AddCycles(int cycles) { cycles_ += cycles; }
  uint16_t Location() const { return static_cast<uint16_t>(start_); }
  int32_t EmitPosition() const { return start_ + static_cast<int32_t>(bytes_.size()); }
  int Pass() const { return pass_; }
  int LineErrors() const { return line_errors_; }
  void Error(std::string_view text);
  void Warning(std::string_view text);

 private:
  enum class Pseudo : uint8_t;
  struct PseudoOp;
  static const PseudoOp* FindPseudo(std::string_view name);

  void RunPass(const std::vector<SourceText>& sources);
  void AssembleLine(std::string_view text);
  bool ReadLabel(std::string_view& label);
  void DefineLabel(std::string_view label, int32_t number, bool known);
  void Instruction();
  void DoPseudo(Pseudo op, std::string_view label);
  void DoOrg();
  void DoEqu(std::string_view label);
  void DoConstantBytes();
  void DoConstantWords();
  bool NextInList();
  void DoConstantString();
  void DoReserve(bool zeroes);
  void DoFill();
  void DoOpt();
  int32_t Term(bool& forward);
  int32_t UnsignedTerm(bool& forward);
  int32_t MissingTerm();
  Symbol* FindSymbol(std::string_view name);
  void FinishLine();
  void ListLine();
  void ListSymbols();
  void Message(std::string& into, std::string_view prefix, std::string_view text);
  void SpillOutput(size_t at_least);
  void SkipBlanks();

  const Family& family_;
  Options options_;                // as set at the start of the run
  Options listing_;                // as OPT has set them by now
  OutputSink* sink_;               // where pass two's output goes, or null: all in output_
  std::vector<MnemonicRows> rows_by_mnemonic_;
  NameTable mnemonics_;            // upper-case name (a synonym too) -> rows_by_mnemonic_
  std::deque<Symbol> symbols_;     // a deque: the table's views of their names stay put
  NameTable symbol_index_;         // name -> symbols_
  bool keep_references_ = false;   // pass two notes each use, for the cross reference
  std::vector<bool> forward_;      // pass one's Forward, one per expression, for pass two
  size_t expression_count_ = 0;    // expressions read so far in this pass
  std::string_view missing_term_;  // the warning for a term taken as 0, if any
  SRecordWriter records_;

  int pass_ = 1;
  int line_number_ = 0;            // counted over all the files, as messages show it
  std::string_view file_name_;     // for messages when there are several files
  bool several_files_ = false;
  int32_t pc_ = 0;                 // location counter
  int errors_ = 0;
  int pass_one_errors_ = 0;
  int page_ = 1;                   // listing page, counted by PAGE

  // The line being assembled.
  std::string_view line_;
  size_t cursor_ = 0;              // in line_, where the operand reading stands
  size_t operand_start_ = 0;       // in line_, where the instruction's operand starts
  const MnemonicRows* rows_ = nullptr;
  int32_t start_ = 0;              // location of the line's first byte
  std::vector<uint8_t> bytes_;     // bytes the line emits (kept between lines)
  int line_errors_ = 0;            // errors reported at this line
  int cycles_ = 0;                 // cycle count of the line's instruction
  bool is_instruction_ = false;
  enum class Shows : uint8_t { Nothing, Address, Value } shows_ = Shows::Nothing;
  int32_t shown_value_ = 0;        // an EQU's value, shown in the address column
  bool list_this_line_ = true;
  std::string messages_;           // this line's messages, printed before it
  std::string pass_one_warnings_;  // this line's warnings in pass one, kept if the line has no error
  std::string output_;             // messages and listing
  std::string upper_;              // scratch for upper-casing a mnemonic
};

}  // namespace crossasm
