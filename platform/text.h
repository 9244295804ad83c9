// Fixed-capacity texts: a length byte and up to N bytes of code page 437.
// Every assignment and append truncates to the capacity; nothing is allocated.
// TextView is the read-only form every operation that takes "a text" accepts,
// so a Text<12>, a Text<255> and a string literal can all be passed alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

struct TextView {
  const uint8_t* Chars;  // first byte, not terminated
  int Length;            // number of bytes

  constexpr TextView() : Chars(nullptr), Length(0) {}
  constexpr TextView(const uint8_t* chars, int length) : Chars(chars), Length(length) {}
  TextView(const char* s)  // NOLINT: literals convert implicitly
      : Chars(reinterpret_cast<const uint8_t*>(s)), Length(static_cast<int>(std::strlen(s))) {}
  TextView(std::string_view s)  // NOLINT
      : Chars(reinterpret_cast<const uint8_t*>(s.data())), Length(static_cast<int>(s.size())) {}
  std::string_view View() const { return {reinterpret_cast<const char*>(Chars), static_cast<size_t>(Length)}; }
};

template <int N>
struct Text {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");
  static constexpr int Capacity = N;
  uint8_t Length = 0;  // characters held, 0 to N
  uint8_t Chars[N]{};  // Chars[0 .. Length-1] are the text

  operator TextView() const { return {Chars, Length}; }  // NOLINT
  uint8_t operator[](int i) const { return Chars[i]; }
  std::string_view View() const { return {reinterpret_cast<const char*>(Chars), Length}; }
};

template <int N>
void Clear(Text<N>& t) { t.Length = 0; }

template <int N>
void Assign(Text<N>& t, TextView v) {
  int n = v.Length < N ? v.Length : N;
  if (n > 0 && t.Chars != v.Chars) std::memmove(t.Chars, v.Chars, n);
  t.Length = static_cast<uint8_t>(n);
}

template <int N>
void Append(Text<N>& t, TextView v) {
  int room = N - t.Length;
  int n = v.Length < room ? v.Length : room;
  if (n > 0) std::memmove(t.Chars + t.Length, v.Chars, n);
  t.Length = static_cast<uint8_t>(t.Length + n);
}

template <int N>
void AppendChar(Text<N>& t, uint8_t c) {
  if (t.Length < N) t.Chars[t.Length++] = c;
}

// Inserts c before position index (0-based), truncating at the capacity.
template <int N>
void InsertChar(Text<N>& t, int index, uint8_t c) {
  if (index < 0 || index > t.Length) return;
  int keep = t.Length < N ? t.Length : N - 1;  // characters that survive the shift
  if (index >= N) return;
  std::memmove(t.Chars + index + 1, t.Chars + index, keep - index > 0 ? keep - index : 0);
  t.Chars[index] = c;
  t.Length = static_cast<uint8_t>(keep + 1);
}

// Deletes count characters from position index (0-based).
template <int N>
void DeleteChars(Text<N>& t, int index, int count = 1) {
  if (index < 0 || index >= t.Length || count <= 0) return;
  if (index + count > t.Length) count = t.Length - index;
  std::memmove(t.Chars + index, t.Chars + index + count, t.Length - index - count);
  t.Length = static_cast<uint8_t>(t.Length - count);
}

inline bool Equals(TextView a, TextView b) {
  return a.Length == b.Length && (a.Length == 0 || std::memcmp(a.Chars, b.Chars, a.Length) == 0);
}

// Appends the decimal form of value (no leading zeros, '-' for negatives).
template <int N>
void AppendNumber(Text<N>& t, long value) {
  char digits[24];
  int n = 0;
  bool negative = value < 0;
  unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do { digits[n++] = static_cast<char>('0' + v % 10); v /= 10; } while (v != 0);
  if (negative) AppendChar(t, '-');
  while (n > 0) AppendChar(t, static_cast<uint8_t>(digits[--n]));
}
