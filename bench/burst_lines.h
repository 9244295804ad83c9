// The terminal burst's data, shared by the harness that sends it and the probe
// that checks what the terminal shows: numbered lines of 70 printable
// characters (seven digits, a blank, 62 lowercase letters that depend on the
// number) each ended by CR LF, then a marker made of capitals that no line holds.
#pragma once

#include <string>

constexpr int BurstLineChars = 70;
constexpr int BurstLineBytes = BurstLineChars + 2;
constexpr const char* BurstMarker = "ZQ END OF BURST XJKVWY";

inline void FillBurstLine(long number, char* out) {
  long digits = number % 10000000;
  for (int i = 6; i >= 0; --i, digits /= 10) out[i] = static_cast<char>('0' + digits % 10);
  out[7] = ' ';
  for (int i = 8; i < BurstLineChars; ++i) out[i] = static_cast<char>('a' + (number * 7 + i * 13) % 26);
}

// About totalBytes (never more) of lines, the marker last; the number of lines in lines.
inline std::string MakeBurst(long totalBytes, long& lines) {
  std::string marker = BurstMarker;
  lines = (totalBytes - static_cast<long>(marker.size())) / BurstLineBytes;
  std::string burst;
  burst.reserve(static_cast<size_t>(totalBytes));
  char line[BurstLineChars + 1];
  for (long n = 0; n < lines; ++n) {
    FillBurstLine(n, line);
    burst.append(line, BurstLineChars);
    burst.append("\r\n");
  }
  burst += marker;
  return burst;
}
