// An independent model of how a DOS text file reads, to judge the real reader
// against: CR or CR LF ends a line, a lone LF is an ordinary character (unless
// the file takes the LF rule, where it ends a line too), 0x1A or the physical
// end ends the text, a line read into N characters keeps its first N and
// skips the rest with its line end, a line read in parts of N gives them one
// after the other, reads past the end are empty.
#pragma once

#include <string>
#include <string_view>

struct TextModel {
  std::string_view Data;  // the file's bytes
  size_t Position = 0;    // next byte to look at
  bool SawCr = false;     // the last line ended with a CR: one LF right after it belongs to it
  bool Ended = false;     // a 0x1A was met
  bool LfEndsLine = false;  // the LF rule: a lone LF ends a line too

  bool IsLineEnd(char c) const { return c == '\r' || (c == '\n' && LfEndsLine); }

  void SkipLfAfterCr() {
    if (SawCr && Position < Data.size() && Data[Position] == '\n') ++Position;
    SawCr = false;
  }
  bool EndOfFile() {
    SkipLfAfterCr();
    return Ended || Position >= Data.size() || Data[Position] == '\x1A';
  }
  std::string ReadLine(size_t capacity) {
    SkipLfAfterCr();
    std::string line;
    while (!Ended && Position < Data.size()) {
      char c = Data[Position];
      if (c == '\x1A') { Ended = true; break; }
      ++Position;
      if (IsLineEnd(c)) { SawCr = c == '\r'; break; }
      if (line.size() < capacity) line += c;
    }
    return line;
  }
  // The next part of the current line; ended when its line end (taken with
  // it) or the end of the text came before the part was full.
  std::string ReadLinePart(size_t capacity, bool& ended) {
    SkipLfAfterCr();
    std::string part;
    ended = true;
    while (!Ended && Position < Data.size()) {
      char c = Data[Position];
      if (c == '\x1A') { Ended = true; break; }
      if (IsLineEnd(c)) { ++Position; SawCr = c == '\r'; break; }
      if (part.size() == capacity) { ended = false; break; }
      part += c;
      ++Position;
    }
    return part;
  }
};
