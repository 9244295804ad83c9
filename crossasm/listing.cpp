// The listing in the freeware's columns: line number, address (or an EQU's
// value), up to six bytes, the cycle count with OPT c, and the line as written;
// further bytes of a long line on continuation lines, six a line, up to 64 in
// all. The symbol table and the cross reference follow, each after a form feed.
#include <algorithm>
#include <cstdio>

#include "crossasm/assembly.h"

namespace crossasm {
namespace {

constexpr size_t kBytesPerLine = 6;
constexpr size_t kMostBytesListed = 64;

constexpr char kHexDigits[] = "0123456789abcdef";

char* PutHexByte(char* at, uint8_t value) {
  *at++ = kHexDigits[value >> 4];
  *at++ = kHexDigits[value & 0xF];
  return at;
}

// The line number as %04d would write it.
char* PutNumber(char* at, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  for (int i = count; i < 4; ++i) *at++ = '0';
  while (count > 0) *at++ = digits[--count];
  return at;
}

// An address or a value as %04x would write it (more digits when it has them).
char* PutHexWord(char* at, uint32_t value) {
  int digits = 4;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i) *at++ = kHexDigits[(value >> (4 * i)) & 0xF];
  return at;
}

}  // namespace

// The columns before the source line are put together in a buffer on the
// stack and appended at once: this runs for every line of a listing.
void Assembly::ListLine() {
  char head[64];  // 10 digits, 8 hex digits, six bytes, the cycles: under 60
  char* at = PutNumber(head, line_number_);
  *at++ = ' ';
  if (shows_ == Shows::Nothing) {
    at = std::copy_n("     ", 5, at);
  } else {
    at = PutHexWord(at, static_cast<uint32_t>(shows_ == Shows::Value ? shown_value_ : start_));
    *at++ = ' ';
  }
  size_t listed = std::min(bytes_.size(), kMostBytesListed);
  size_t first = std::min(listed, kBytesPerLine);
  for (size_t i = 0; i < kBytesPerLine; ++i) {
    if (i < first) {
      at = PutHexByte(at, bytes_[i]);
      *at++ = ' ';
    } else {
      at = std::copy_n("   ", 3, at);
    }
  }
  *at++ = ' ';
  if (listing_.Cycles) {
    // A table without cycle counts (the 6804's) leaves the column blank.
    if (is_instruction_ && !bytes_.empty() && cycles_ > 0)
      at += std::snprintf(at, 16, "[%2d ] ", cycles_);
    else
      at = std::copy_n("      ", 6, at);
  }
  output_.append(head, static_cast<size_t>(at - head));
  output_ += line_;
  output_ += '\n';
  for (size_t i = first; i < listed; i += kBytesPerLine) {
    at = std::copy_n("    ", 4, head);
    for (size_t j = i; j < std::min(listed, i + kBytesPerLine); ++j) {
      *at++ = ' ';
      at = PutHexByte(at, bytes_[j]);
    }
    *at++ = '\n';
    output_.append(head, static_cast<size_t>(at - head));
  }
}

// Symbols in byte order of their names, as the freeware sorts them.
void Assembly::ListSymbols() {
  std::vector<const Symbol*> sorted;
  sorted.reserve(symbols_.size());
  for (const Symbol& symbol : symbols_)
    if (symbol.Line > 0) sorted.push_back(&symbol);
  std::sort(sorted.begin(), sorted.end(),
            [](const Symbol* a, const Symbol* b) { return a->Name < b->Name; });
  char field[32];
  if (listing_.SymbolTable) {
    output_ += '\f';
    for (const Symbol* symbol : sorted) {
      std::snprintf(field, sizeof field, " %04x\n", static_cast<uint32_t>(symbol->Number));
      output_ += symbol->Name;
      if (symbol->Name.size() < 10) output_.append(10 - symbol->Name.size(), ' ');
      output_ += field;
    }
  }
  if (listing_.CrossReference) {
    output_ += '\f';
    for (const Symbol* symbol : sorted) {
      output_ += symbol->Name;
      if (symbol->Name.size() < 10) output_.append(10 - symbol->Name.size(), ' ');
      std::snprintf(field, sizeof field, " %04x *%04d ", static_cast<uint32_t>(symbol->Number),
                    symbol->Line);
      output_ += field;
      // The freeware's layout: nine references beside the definition, then
      // eleven a line under the first.
      for (size_t j = 0; j < symbol->References.size(); ++j) {
        if (j == 9 || (j > 9 && (j - 9) % 11 == 0)) output_ += "\n                      ";
        std::snprintf(field, sizeof field, "%04d ", symbol->References[j]);
        output_ += field;
      }
      output_ += '\n';
    }
  }
}

}  // namespace crossasm
