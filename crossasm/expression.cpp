// Expressions: terms joined by + - * / % & | ^, evaluated left to right with
// no precedence and no parentheses. A term is a constant ($hex @octal %binary
// 'c decimal), a symbol, or '*' for the line's location. Arithmetic wraps in
// 32 bits; what a field cannot hold is the field's to report.
#include "crossasm/assembly.h"

namespace crossasm {
namespace {

constexpr std::string_view kDivisionByZero = "Division by Zero";

bool IsSymbolStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

bool IsSymbolChar(char c) { return IsSymbolStart(c) || (c >= '0' && c <= '9') || c == '$'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool IsOperator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '&' || c == '|' ||
         c == '^';
}

}  // namespace

Value Assembly::Evaluate() {
  bool ok = true;
  bool forward = false;
  missing_term_ = {};
  // A size operator where no size is chosen (FCB, EQU, #imm) is passed over;
  // only one, as in the freeware: after a '<' or '>' that chose a size, another
  // is no term ("<<5" is 0).
  auto is_size = [](char c) { return c == '<' || c == '>'; };
  bool size_chosen = cursor_ > 0 && cursor_ <= line_.size() && is_size(line_[cursor_ - 1]);
  if (cursor_ < line_.size() && is_size(line_[cursor_]) && !size_chosen) {
    Warning(line_[cursor_] == '<' ? message::kLessIgnored : message::kGreaterIgnored);
    ++cursor_;
  }
  auto acc = static_cast<uint32_t>(Term(forward));
  while (ok && cursor_ < line_.size() && IsOperator(line_[cursor_])) {
    char op = line_[cursor_++];
    auto right = static_cast<uint32_t>(Term(forward));
    auto signed_right = static_cast<int32_t>(right);
    switch (op) {
      case '+': acc += right; break;
      case '-': acc -= right; break;
      case '*': acc *= right; break;
      case '&': acc &= right; break;
      case '|': acc |= right; break;
      case '^': acc ^= right; break;
      case '/': case '%':
        if (signed_right == 0) {
          // Pass one may divide by a symbol it does not know yet.
          if (pass_ == 2 || !forward) Error(kDivisionByZero);
          ok = false;
          acc = 0;
        } else if (signed_right == -1) {
          acc = op == '/' ? 0u - acc : 0u;
        } else {
          auto left = static_cast<int32_t>(acc);
          acc = static_cast<uint32_t>(op == '/' ? left / signed_right : left % signed_right);
        }
        break;
    }
  }
  if (!missing_term_.empty()) Warning(missing_term_);
  // Pass two takes pass one's view of what was forward, so both size alike.
  if (pass_ == 1) {
    forward_.push_back(forward);
  } else {
    forward = expression_count_ < forward_.size() && forward_[expression_count_];
  }
  ++expression_count_;
  return Value{ok ? static_cast<int32_t>(acc) : 0, forward};
}

// One sign binds to the term after it only; a second sign is the operator
// after an empty term, so "--16" is 0-16 and "---16" is 0-(-16), as the
// freeware reads them. Signs loop in Evaluate: a million '-' is only long.
int32_t Assembly::Term(bool& forward) {
  bool negative = cursor_ < line_.size() && line_[cursor_] == '-';
  if (negative) ++cursor_;
  auto value = static_cast<uint32_t>(UnsignedTerm(forward));
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// A term that is missing, or that starts with no term's character, is 0 and
// the expression goes on, as the freeware takes it; a warning says so once.
int32_t Assembly::MissingTerm() {
  if (missing_term_.empty())
    missing_term_ = cursor_ >= line_.size() || line_[cursor_] == ' ' || line_[cursor_] == '\t'
                        ? message::kOperandRequired
                        : message::kIllegalOperand;
  return 0;
}

int32_t Assembly::UnsignedTerm(bool& forward) {
  if (cursor_ >= line_.size()) return MissingTerm();
  if (line_[cursor_] == '#') {
    // A '#' before a term is passed over, as the freeware does (FCB #5); a
    // loop, so a line of a million '#' is only long.
    Warning(message::kHashIgnored);
    while (cursor_ < line_.size() && line_[cursor_] == '#') ++cursor_;
    if (cursor_ >= line_.size()) return MissingTerm();
  }
  char c = line_[cursor_];
  if (c == '*') {
    ++cursor_;
    return start_;
  }
  if (c == '\'') {
    ++cursor_;
    if (cursor_ >= line_.size()) return 0;
    return static_cast<uint8_t>(line_[cursor_++]);
  }
  int base = c == '$' ? 16 : c == '@' ? 8 : c == '%' ? 2 : (c >= '0' && c <= '9') ? 10 : 0;
  if (base) {
    if (base != 10) ++cursor_;
    size_t begin = cursor_;
    uint32_t number = 0;
    while (cursor_ < line_.size() && DigitValue(line_[cursor_]) < base)
      number = number * base + DigitValue(line_[cursor_++]);
    if (cursor_ == begin) return MissingTerm();
    return static_cast<int32_t>(number);
  }
  if (!IsSymbolStart(c)) return MissingTerm();
  size_t begin = cursor_;
  while (cursor_ < line_.size() && IsSymbolChar(line_[cursor_])) ++cursor_;
  std::string_view name = line_.substr(begin, cursor_ - begin);
  Symbol* symbol = FindSymbol(name);
  if (pass_ == 1) {
    if (!symbol || !symbol->Known) forward = true;
    return symbol ? symbol->Number : 0;
  }
  if (!symbol || !symbol->Known) {
    // Counted as 0 and the expression goes on, as the freeware evaluates it.
    Error(message::kUndefinedOnPass2);
    return 0;
  }
  if (keep_references_) symbol->References.push_back(line_number_);  // each use, as the freeware lists them
  return symbol->Number;
}

}  // namespace crossasm
