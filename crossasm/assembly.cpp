// The two passes, the parts of a line, the labels and the pseudo-ops.
#include "crossasm/assembly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace crossasm {
namespace {

constexpr std::string_view kAddressOverflow = "Address past $FFFF";
constexpr std::string_view kSymbolRedefined = "Symbol Redefined";
constexpr std::string_view kPhasingError = "Phasing Error";
constexpr std::string_view kIllegalSymbolName = "Illegal Symbol Name";
constexpr std::string_view kEquRequiresLabel = "EQU requires label";
constexpr std::string_view kBadFill = "Bad fill";

// Pass two's output goes to the sink in pieces of about this size.
constexpr size_t kSpillAt = 32 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSymbolStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

bool IsSymbolChar(char c) { return IsSymbolStart(c) || (c >= '0' && c <= '9') || c == '$'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

}  // namespace

enum class Assembly::Pseudo : uint8_t {
  Org, Equ, Fcb, Fdb, Fcc, Rmb, Bsz, Fill, Opt, Page, Ignored, End
};

struct Assembly::PseudoOp {
  std::string_view Name;
  Pseudo Op;
};

const Assembly::PseudoOp* Assembly::FindPseudo(std::string_view name) {
  static constexpr PseudoOp kPseudoOps[] = {
      {"ORG", Pseudo::Org},   {"EQU", Pseudo::Equ},      {"FCB", Pseudo::Fcb},
      {"FDB", Pseudo::Fdb},   {"FCC", Pseudo::Fcc},      {"RMB", Pseudo::Rmb},
      {"BSZ", Pseudo::Bsz},   {"ZMB", Pseudo::Bsz},      {"FILL", Pseudo::Fill},
      {"OPT", Pseudo::Opt},   {"PAGE", Pseudo::Page},    {"SPC", Pseudo::Ignored},
      {"TTL", Pseudo::Ignored}, {"NAM", Pseudo::Ignored}, {"NAME", Pseudo::Ignored},
      {"END", Pseudo::End},
  };
  for (const PseudoOp& op : kPseudoOps)
    if (EqualsIgnoringCase(op.Name, name)) return &op;
  return nullptr;
}

Assembly::Assembly(const Family& family, const Options& options, OutputSink* sink)
    : family_(family), options_(options), sink_(sink) {
  rows_by_mnemonic_.reserve(family.Opcodes.size());
  for (const m68xx::Opcode& row : family.Opcodes) {
    int32_t index = mnemonics_.Find(row.Mnemonic);
    if (index == NameTable::kAbsent) {
      index = static_cast<int32_t>(rows_by_mnemonic_.size());
      rows_by_mnemonic_.emplace_back().Name = row.Mnemonic;
      mnemonics_.Set(row.Mnemonic, index);
    }
    MnemonicRows& rows = rows_by_mnemonic_[static_cast<size_t>(index)];
    auto mode = static_cast<size_t>(row.AddressMode);
    if (mode < std::size(rows.ByMode) && !rows.ByMode[mode]) rows.ByMode[mode] = &row;
  }
  for (const m68xx::Synonym& synonym : family.Synonyms) {
    int32_t index = mnemonics_.Find(synonym.Mnemonic);
    if (index != NameTable::kAbsent) mnemonics_.Set(synonym.Alias, index);
  }
  bytes_.reserve(256);
  messages_.reserve(256);
  pass_one_warnings_.reserve(256);
  upper_.reserve(16);
}

AssemblyResult Assembly::Run(const std::vector<SourceText>& sources) {
  several_files_ = sources.size() > 1;
  for (const PredefinedSymbol& predefined : family_.Symbols) {
    Symbol& symbol = symbols_.emplace_back();
    symbol.Name = predefined.Name;
    symbol.Number = predefined.Number;
    symbol.Known = symbol.Seen = true;
    symbol_index_.Set(symbol.Name, static_cast<int32_t>(symbols_.size() - 1));
  }
  pass_ = 1;
  RunPass(sources);
  AssemblyResult result;
  if (pass_one_errors_ == 0) {
    output_.clear();  // pass one's warnings: pass two prints each at its line
    pass_ = 2;
    // Nothing turns cre off, so pass one's options already say whether it is wanted.
    keep_references_ = listing_.CrossReference;
    RunPass(sources);
    if (listing_.SymbolTable || listing_.CrossReference) ListSymbols();
    SpillOutput(0);
    std::string records = records_.Finish();
    if (errors_ == 0) result.Records = std::move(records);
  }
  result.Output = std::move(output_);
  result.Errors = errors_;
  return result;
}

void Assembly::RunPass(const std::vector<SourceText>& sources) {
  // Pass two starts with the options as pass one's OPT lines left them, as
  // the freeware's do: an OPT nol at the end hides the whole listing.
  if (pass_ == 1) listing_ = options_;
  line_number_ = 0;
  pc_ = 0;
  expression_count_ = 0;
  for (const SourceText& source : sources) {
    file_name_ = source.Name;
    if (pass_ == 2) records_.Break();
    std::string_view text = source.Text;
    // A DOS end-of-file byte ends the text; CR LF, LF and lone CR all end lines.
    text = text.substr(0, std::min(text.size(), text.find('\x1A')));
    // Where the next LF and the next CR stand (text.size(): none left); each
    // is looked for again, with memchr, only once the lines have passed it,
    // so the text is scanned once whatever its line ends.
    auto find_from = [&](char c, size_t from) {
      const void* hit = from < text.size() ? std::memchr(text.data() + from, c, text.size() - from)
                                           : nullptr;
      return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    };
    size_t at = 0;
    size_t next_lf = find_from('\n', 0), next_cr = find_from('\r', 0);
    while (at < text.size()) {
      if (next_lf < at) next_lf = find_from('\n', at);
      if (next_cr < at) next_cr = find_from('\r', at);
      size_t end = std::min(next_lf, next_cr);
      AssembleLine(text.substr(at, end - at));
      at = end;
      if (at < text.size() && text[at] == '\r') ++at;
      if (at < text.size() && text[at] == '\n' && (at == end || text[at - 1] == '\r')) ++at;
    }
  }
}

void Assembly::SkipBlanks() {
  while (cursor_ < line_.size() && IsBlank(line_[cursor_])) ++cursor_;
}

void Assembly::AssembleLine(std::string_view text) {
  ++line_number_;
  line_ = text;
  cursor_ = 0;
  bytes_.clear();
  messages_.clear();
  pass_one_warnings_.clear();
  line_errors_ = 0;
  cycles_ = 0;
  is_instruction_ = false;
  shows_ = Shows::Nothing;
  list_this_line_ = listing_.Listing;
  start_ = pc_;
  rows_ = nullptr;
  if (!text.empty() && (text[0] == '*' || text[0] == ';')) return FinishLine();
  std::string_view label;
  if (!text.empty() && !IsBlank(text[0]) && !ReadLabel(label)) return FinishLine();
  SkipBlanks();
  size_t begin = cursor_;
  while (cursor_ < line_.size() && !IsBlank(line_[cursor_])) ++cursor_;
  std::string_view mnemonic = line_.substr(begin, cursor_ - begin);
  SkipBlanks();
  if (mnemonic.empty() || mnemonic[0] == ';') {
    // A label alone on its line is "label EQU *".
    if (!label.empty()) DefineLabel(label, pc_, true);
    return FinishLine();
  }
  upper_.assign(mnemonic);
  for (char& c : upper_) c = Upper(c);
  int32_t found = mnemonics_.Find(upper_);
  if (found != NameTable::kAbsent) {
    if (!label.empty()) DefineLabel(label, pc_, true);
    rows_ = &rows_by_mnemonic_[static_cast<size_t>(found)];
    Instruction();
  } else if (const PseudoOp* pseudo = FindPseudo(mnemonic)) {
    DoPseudo(pseudo->Op, label);
  } else {
    // The label of such a line is not defined, as in the freeware: its name is
    // not also reported as redefined.
    Error(message::kUnrecognizedMnemonic);
  }
  FinishLine();
}

// A label is the first field, from column one to a blank, less one ':' at
// its end. As in the freeware, only its first character must start a symbol;
// another character in it (a:b, ab)) stands, with a warning, since no
// expression can name it. A ':' alone is no label.
bool Assembly::ReadLabel(std::string_view& label) {
  size_t end = 0;
  while (end < line_.size() && !IsBlank(line_[end])) ++end;
  cursor_ = end;
  label = line_.substr(0, end);
  if (label.ends_with(':')) label.remove_suffix(1);
  if (label.empty()) return true;
  if (!IsSymbolStart(label[0])) {
    Error(kIllegalSymbolName);
    return false;
  }
  if (!std::all_of(label.begin(), label.end(), IsSymbolChar)) Warning(kIllegalSymbolName);
  return true;
}

void Assembly::DefineLabel(std::string_view label, int32_t number, bool known) {
  if (pass_ == 1) {
    Symbol* existing = FindSymbol(label);
    if (existing && existing->Line == 0) {
      // A name the family predefines (the 6804's X) that the program defines: its own value holds.
      Symbol& symbol = *existing;
      symbol.Number = number;
      symbol.Line = line_number_;
      symbol.Known = known;
      symbol.Seen = false;
      return;
    }
    if (existing) return Error(kSymbolRedefined);
    Symbol& symbol = symbols_.emplace_back();
    symbol.Name = label;
    symbol.Number = number;
    symbol.Line = line_number_;
    symbol.Known = known;
    symbol_index_.Set(symbol.Name, static_cast<int32_t>(symbols_.size() - 1));
    return;
  }
  Symbol* symbol = FindSymbol(label);
  if (!symbol) return;
  if (symbol->Number != number) Error(kPhasingError);
  symbol->Number = number;
  symbol->Known = known;
  symbol->Seen = true;
}

Symbol* Assembly::FindSymbol(std::string_view name) {
  int32_t found = symbol_index_.Find(name);
  return found == NameTable::kAbsent ? nullptr : &symbols_[static_cast<size_t>(found)];
}

void Assembly::Instruction() {
  is_instruction_ = true;
  operand_start_ = cursor_;
  shows_ = Shows::Address;
  Statement statement(*this);
  family_.Encode(statement);
}

void Assembly::Message(std::string& into, std::string_view prefix, std::string_view text) {
  char number[16];
  std::snprintf(number, sizeof number, "%d: ", line_number_);
  if (several_files_) {
    into += file_name_;
    into += ',';
  }
  into += number;
  into += prefix;
  into += text;
  into += '\n';
}

void Assembly::Error(std::string_view text) {
  ++errors_;
  ++line_errors_;
  if (pass_ == 1) ++pass_one_errors_;
  Message(messages_, "", text);
}

// Pass one's warnings stand only when its errors cancel pass two, so each is
// printed once; and there a line with an error shows only its errors, as the freeware's.
void Assembly::Warning(std::string_view text) {
  Message(pass_ == 1 ? pass_one_warnings_ : messages_, "Warning --- ", text);
}

// The line's bytes go to the S-records, its messages and listing line out.
void Assembly::FinishLine() {
  int64_t end = static_cast<int64_t>(start_) + static_cast<int64_t>(bytes_.size());
  if (end > 0x10000) {
    Error(kAddressOverflow);
    bytes_.clear();
    end = 0x10000;
  }
  if (pass_ == 2)
    for (size_t i = 0; i < bytes_.size(); ++i)
      records_.Byte(static_cast<uint16_t>(start_ + i), bytes_[i]);
  if (!bytes_.empty() || pc_ == start_) pc_ = static_cast<int32_t>(end);
  if (line_errors_ == 0) output_ += pass_one_warnings_;
  pass_one_warnings_.clear();
  output_ += messages_;
  if (pass_ == 2 && list_this_line_) ListLine();
  SpillOutput(kSpillAt);
}

// Pass two hands its output to the sink whenever it holds at_least bytes.
void Assembly::SpillOutput(size_t at_least) {
  if (!sink_ || pass_ != 2 || output_.size() < at_least || output_.empty()) return;
  sink_->Write(output_);
  output_.clear();
}

void Assembly::DoPseudo(Pseudo op, std::string_view label) {
  if (op == Pseudo::Equ) return DoEqu(label);
  if (!label.empty()) DefineLabel(label, pc_, true);
  switch (op) {
    case Pseudo::Org: return DoOrg();
    case Pseudo::Fcb: return DoConstantBytes();
    case Pseudo::Fdb: return DoConstantWords();
    case Pseudo::Fcc: return DoConstantString();
    case Pseudo::Rmb: return DoReserve(false);
    case Pseudo::Bsz: return DoReserve(true);
    case Pseudo::Fill: return DoFill();
    case Pseudo::Opt: return DoOpt();
    case Pseudo::Page:
      if (pass_ == 2 && listing_.Listing) {
        char header[96];
        std::snprintf(header, sizeof header, "\f%-44s page %3d\n",
                      std::string(file_name_).c_str(), ++page_);
        output_ += messages_;
        messages_.clear();
        output_ += header;
      }
      list_this_line_ = false;
      return;
    case Pseudo::Ignored: case Pseudo::End: case Pseudo::Equ: return;
  }
}

void Assembly::DoOrg() {
  Value value = Evaluate();
  if (value.Number < 0 || value.Number > 0xFFFF) {
    Error(kAddressOverflow);
    value.Number &= 0xFFFF;
  }
  pc_ = start_ = value.Number;
  shows_ = Shows::Address;
  if (pass_ == 2) records_.Break();
}

void Assembly::DoEqu(std::string_view label) {
  if (label.empty()) return Error(kEquRequiresLabel);
  int errors = errors_;
  Value value = Evaluate();
  // Pass two reports what it cannot evaluate, so there a clean line is a known value.
  bool known = errors_ == errors && (pass_ == 2 || !value.Forward);
  DefineLabel(label, value.Number, known);
  shows_ = Shows::Value;
  shown_value_ = value.Number;
}

// FCB and FDB lists: a comma, then blanks allowed before the next value.
bool Assembly::NextInList() {
  if (cursor_ >= line_.size() || line_[cursor_] != ',') return false;
  ++cursor_;
  SkipBlanks();
  return true;
}

void Assembly::DoConstantBytes() {
  shows_ = Shows::Address;
  do {
    Value value = Evaluate();
    // Only a value above 255 is reported: the freeware passes over every negative one.
    if (value.Number > 0xFF) Warning(message::kValueTruncated);
    EmitByte(static_cast<uint8_t>(value.Number));
  } while (NextInList());
}

void Assembly::DoConstantWords() {
  shows_ = Shows::Address;
  do {
    Value value = Evaluate();
    EmitByte(static_cast<uint8_t>(value.Number >> 8));
    EmitByte(static_cast<uint8_t>(value.Number));
  } while (NextInList());
}

// FCC takes its first character as the delimiter: FCC /text/ or "text".
void Assembly::DoConstantString() {
  shows_ = Shows::Address;
  // No operand at all is no string, as in the freeware; a warning says so.
  if (cursor_ >= line_.size()) return Warning(message::kMissingDelimiter);
  char delimiter = line_[cursor_++];
  size_t end = line_.find(delimiter, cursor_);
  if (end == std::string_view::npos) return Error(message::kMissingDelimiter);
  for (size_t i = cursor_; i < end; ++i) EmitByte(static_cast<uint8_t>(line_[i]));
  cursor_ = end + 1;
}

void Assembly::DoReserve(bool zeroes) {
  shows_ = Shows::Address;
  Value value = Evaluate();
  int64_t end = static_cast<int64_t>(pc_) + value.Number;
  if (value.Number < 0 || end > 0x10000) {
    Error(kAddressOverflow);
    return;
  }
  if (zeroes) {
    bytes_.assign(static_cast<size_t>(value.Number), 0);
  } else {
    // Reserved bytes are not loaded: the next byte starts a new record.
    pc_ = static_cast<int32_t>(end);
    if (pass_ == 2) records_.Break();
  }
}

void Assembly::DoFill() {
  shows_ = Shows::Address;
  Value fill = Evaluate();
  // As in FCB lists, blanks may follow the comma.
  if (!NextInList()) return Error(kBadFill);
  Value count = Evaluate();
  if (count.Number < 0 || static_cast<int64_t>(pc_) + count.Number > 0x10000)
    return Error(kAddressOverflow);
  bytes_.assign(static_cast<size_t>(count.Number), static_cast<uint8_t>(fill.Number));
}

// OPT takes one of the command line's options, or contc; as in the freeware,
// the option ends at a blank, ',', ';', '*', '+' or '-' and the rest is a
// comment, so "OPT l,c" turns on the listing only.
void Assembly::DoOpt() {
  size_t end = cursor_;
  while (end < line_.size() && std::string_view(" \t,;*+-").find(line_[end]) == std::string_view::npos)
    ++end;
  std::string_view option = line_.substr(cursor_, end - cursor_);
  cursor_ = end;
  if (EqualsIgnoringCase(option, "l")) listing_.Listing = true;
  else if (EqualsIgnoringCase(option, "nol")) listing_.Listing = false;
  // The listing shows no running total, so c and contc both turn the counts on.
  else if (EqualsIgnoringCase(option, "c") || EqualsIgnoringCase(option, "contc"))
    listing_.Cycles = true;
  else if (EqualsIgnoringCase(option, "noc")) listing_.Cycles = false;
  else if (EqualsIgnoringCase(option, "cre")) listing_.CrossReference = true;
  else if (EqualsIgnoringCase(option, "s")) listing_.SymbolTable = true;
  else Error("Unrecognized OPT");
  list_this_line_ = listing_.Listing;
}

AssemblyResult Assemble(const Family& family, const std::vector<SourceText>& sources,
                        const Options& options, OutputSink* sink) {
  return Assembly(family, options, sink).Run(sources);
}

}  // namespace crossasm
