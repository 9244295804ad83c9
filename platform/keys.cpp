// The key decoder. A byte either is a key by itself (ASCII, control codes),
// starts a UTF-8 character, or starts an escape sequence. Sequences follow
// the ECMA-48 shape (ESC [ or ESC O, parameter bytes, one final byte); the
// final byte and the parameters pick the key, and the modifier parameter
// (1 + shift 1, alt 2, ctrl 4) its shifted form. Whatever is not understood
// is dropped whole, so no stray key comes out of a sequence. The terminal's
// control strings (ESC ] OSC, ESC P DCS, ESC X SOS, ESC ^ PM, ESC _ APC) are
// dropped up to their BEL or ST.
#include "platform/keys.h"

#include <cstring>

namespace {

constexpr uint8_t Esc = 0x1B;

// ---- Code page 437 ------------------------------------------------------------

// The glyphs of codes 0x00..0x1F, 0x7F and 0x80..0xFF; 0x20..0x7E are ASCII.
constexpr uint16_t LowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr uint16_t House = 0x2302;
constexpr uint16_t HighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// ---- Scan codes ---------------------------------------------------------------

// The PC scan code of each letter a..z (what Alt+letter delivers after the 0).
constexpr uint8_t LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// A key with its BIOS scan codes plain, with Shift, with Ctrl and with Alt (0: same as plain).
struct KeyForms {
  uint8_t Plain, Shift, Ctrl, Alt;
};

enum KeyIndex : uint8_t {
  KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd, KeyIns, KeyDel, KeyPgUp, KeyPgDn,
  KeyF1, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12, KeyNone
};

constexpr KeyForms Forms[KeyNone] = {
    {72, 0, 141, 152},  {80, 0, 145, 160},  {77, 0, 116, 157},  {75, 0, 115, 155},  {71, 0, 119, 151},
    {79, 0, 117, 159},  {82, 0, 146, 162},  {83, 0, 147, 163},  {73, 0, 132, 153},  {81, 0, 118, 161},
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},  {63, 88, 98, 108},
    {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111}, {67, 92, 102, 112}, {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140}};

// The key of a CSI or SS3 sequence ending in a letter (ESC [ A, ESC O P ...).
KeyIndex LetterFinalKey(uint8_t final) {
  switch (final) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'F': return KeyEnd;
    case 'P': return KeyF1;
    case 'Q': return KeyF2;
    case 'R': return KeyF3;
    case 'S': return KeyF4;
    default: return KeyNone;
  }
}

// The key of a CSI sequence ending in '~' (ESC [ 3 ~ ...), by its first parameter.
KeyIndex TildeKey(int number) {
  static constexpr struct { uint8_t Number; KeyIndex Key; } Table[] = {
      {1, KeyHome}, {2, KeyIns},  {3, KeyDel},  {4, KeyEnd},  {5, KeyPgUp}, {6, KeyPgDn}, {7, KeyHome},
      {8, KeyEnd},  {11, KeyF1},  {12, KeyF2},  {13, KeyF3},  {14, KeyF4},  {15, KeyF5},  {17, KeyF6},
      {18, KeyF7},  {19, KeyF8},  {20, KeyF9},  {21, KeyF10}, {23, KeyF11}, {24, KeyF12}};
  for (const auto& entry : Table)
    if (entry.Number == number) return entry.Key;
  return KeyNone;
}

// rxvt's Ctrl+arrow forms: ESC O a .. ESC O d.
KeyIndex RxvtCtrlKey(uint8_t final) {
  switch (final) {
    case 'a': return KeyUp;
    case 'b': return KeyDown;
    case 'c': return KeyRight;
    case 'd': return KeyLeft;
    default: return KeyNone;
  }
}

uint8_t ScanWithModifier(KeyIndex key, int modifier) {
  const KeyForms& forms = Forms[key];
  int bits = modifier > 1 ? modifier - 1 : 0;
  uint8_t chosen = 0;
  if (bits & 4) chosen = forms.Ctrl;
  else if (bits & 2) chosen = forms.Alt;
  else if (bits & 1) chosen = forms.Shift;
  return chosen != 0 ? chosen : forms.Plain;
}

// ---- Output -------------------------------------------------------------------

struct Output {
  uint8_t* Codes;
  int Capacity;
  int Count;
  void Put(uint8_t code) {
    if (Count < Capacity) Codes[Count++] = code;
  }
  void PutExtended(uint8_t scan) {
    if (Count + 2 > Capacity) return;
    Codes[Count++] = 0;
    Codes[Count++] = scan;
  }
};

// ---- Sequences ----------------------------------------------------------------

// The numeric parameters of a CSI or SS3 sequence (between the introducer and the final byte).
struct Parameters {
  int Values[2];
  int Count;
  bool Private;  // parameter bytes outside digits and ';' (private or unusual forms)
};

Parameters ParseParameters(const uint8_t* bytes, int length) {
  Parameters p{{0, 0}, 0, false};
  int current = 0;
  bool any = false;
  for (int i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (current < 10000) current = current * 10 + (b - '0');
      any = true;
    } else if (b == ';') {
      if (p.Count < 2) p.Values[p.Count] = current;
      ++p.Count;
      current = 0;
      any = false;
    } else {
      p.Private = true;
    }
  }
  if (any || p.Count > 0) {
    if (p.Count < 2) p.Values[p.Count] = current;
    ++p.Count;
  }
  return p;
}

// The scan code of a finished CSI (introducer '[') or SS3 ('O') sequence, or 0 when unknown.
uint8_t SequenceScan(uint8_t introducer, const uint8_t* params, int length, uint8_t final) {
  Parameters p = ParseParameters(params, length);
  if (p.Private || p.Count > 2) return 0;
  if (introducer == 'O' && p.Count == 0) {
    KeyIndex ctrl = RxvtCtrlKey(final);
    if (ctrl != KeyNone) return Forms[ctrl].Ctrl;
  }
  if (final == 'Z' && p.Count == 0) return 15;
  int modifier = 1;
  KeyIndex key = KeyNone;
  if (final == '~' && introducer == '[') {
    key = TildeKey(p.Values[0]);
    if (p.Count == 2) modifier = p.Values[1];
  } else {
    key = LetterFinalKey(final);
    if (p.Count == 2) modifier = p.Values[1];
    else if (p.Count == 1 && p.Values[0] > 1) modifier = p.Values[0];  // old "ESC [ 5 C" forms
  }
  if (key == KeyNone || modifier < 1 || modifier > 16) return 0;  // reports and the like are no keys
  return ScanWithModifier(key, modifier);
}

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// How the pending bytes compare with the terminfo sequences taught to the decoder.
enum class ExtraMatch { None, Prefix, Whole };

ExtraMatch MatchExtra(const KeyDecoder& d, uint8_t& scan) {
  ExtraMatch best = ExtraMatch::None;
  for (int i = 0; i < d.ExtraCount; ++i) {
    const KeySequence& s = d.Extra[i];
    if (s.Length < d.PendingLength || std::memcmp(s.Bytes, d.Pending, d.PendingLength) != 0) continue;
    if (s.Length == d.PendingLength) {
      scan = s.Scan;
      return ExtraMatch::Whole;
    }
    best = ExtraMatch::Prefix;
  }
  return best;
}

// ---- Single bytes and UTF-8 -----------------------------------------------------

void PlainByte(uint8_t b, Output& out) {
  if (b == 0x7F || b == 0x08) out.Put(8);
  else if (b == 0x00) out.PutExtended(3);  // Ctrl-Space / Ctrl-@ as the PC gives it
  else out.Put(b);
}

// Bytes a UTF-8 character starting with lead needs in all, or 0 for a byte no character starts with.
int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's allowed range excludes overlong forms, surrogates and code points past U+10FFFF.
bool ValidSecondByte(uint8_t lead, uint8_t b) {
  if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
  if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
  if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
  if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  return b >= 0x80 && b <= 0xBF;
}

void FinishUtf8(const uint8_t* bytes, int length, Output& out) {
  uint32_t codePoint = bytes[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i) codePoint = codePoint << 6 | (bytes[i] & 0x3F);
  int code = UnicodeToCp437(codePoint);
  if (code >= 0x80) out.Put(static_cast<uint8_t>(code));  // a glyph below 0x80 would act as a control key
}

// ---- The state machine --------------------------------------------------------------

void StartByte(KeyDecoder& d, uint8_t b, Output& out) {
  if (b == Esc || Utf8Length(b) > 0) {
    d.Pending[0] = b;
    d.PendingLength = 1;
  } else if (b < 0x80) {
    PlainByte(b, out);
  }  // any other byte >= 0x80 starts no character: dropped
}

void Utf8Byte(KeyDecoder& d, uint8_t b, Output& out) {
  bool fits = d.PendingLength == 1 ? ValidSecondByte(d.Pending[0], b) : b >= 0x80 && b <= 0xBF;
  if (!fits) {  // a broken character is dropped; the byte starts afresh
    d.PendingLength = 0;
    StartByte(d, b, out);
    return;
  }
  d.Pending[d.PendingLength++] = b;
  if (d.PendingLength == Utf8Length(d.Pending[0])) {
    FinishUtf8(d.Pending, d.PendingLength, out);
    d.PendingLength = 0;
  }
}

bool StartsString(uint8_t b) { return b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_'; }

void EndString(KeyDecoder& d) {
  d.InString = d.StringEscape = false;
  d.StringLength = 0;
}

// The byte after a lone ESC: a sequence or string introducer, Alt+key, or a new key after an Esc.
void AfterEscape(KeyDecoder& d, uint8_t b, Output& out) {
  if (b == '[' || b == 'O') {
    d.Pending[d.PendingLength++] = b;
    return;
  }
  if (StartsString(b)) {
    d.PendingLength = 0;
    d.InString = true;
    return;
  }
  d.PendingLength = 0;
  uint8_t lower = (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b;
  if (lower >= 'a' && lower <= 'z') {
    out.PutExtended(LetterScan[lower - 'a']);
  } else if (b >= '1' && b <= '9') {
    out.PutExtended(static_cast<uint8_t>(120 + b - '1'));
  } else if (b == '0') {
    out.PutExtended(129);
  } else {
    out.Put(27);
    StartByte(d, b, out);
  }
}

void SequenceByte(KeyDecoder& d, uint8_t b, Output& out) {
  // Linux console F1..F5 are ESC [ [ A..E: the second '[' is not yet the end.
  bool linuxFunction = d.PendingLength == 2 && d.Pending[1] == '[' && b == '[';
  if (!IsParameter(b) && !IsFinal(b)) {  // a control byte cancels the sequence and counts by itself
    d.PendingLength = 0;
    StartByte(d, b, out);
    return;
  }
  if (d.PendingLength == KeyDecoderMaxSequence) {  // too long to be a key: drop it to its end
    d.PendingLength = 0;
    d.Swallowing = !IsFinal(b);
    return;
  }
  d.Pending[d.PendingLength++] = b;
  uint8_t scan = 0;
  ExtraMatch extra = MatchExtra(d, scan);
  if (extra == ExtraMatch::Whole) {
    out.PutExtended(scan);
    d.PendingLength = 0;
    return;
  }
  if (linuxFunction || !IsFinal(b) || extra == ExtraMatch::Prefix) return;
  if (d.PendingLength == 4 && d.Pending[2] == '[') {
    if (b >= 'A' && b <= 'E') out.PutExtended(static_cast<uint8_t>(59 + b - 'A'));
  } else {
    scan = SequenceScan(d.Pending[1], d.Pending + 2, d.PendingLength - 3, b);
    if (scan != 0) out.PutExtended(scan);
  }
  d.PendingLength = 0;
}

void SwallowByte(KeyDecoder& d, uint8_t b, Output& out) {
  if (IsParameter(b)) return;
  d.Swallowing = false;
  if (!IsFinal(b)) StartByte(d, b, out);
}

// ST (ESC \\) or BEL ends a string; ESC and any other byte ends it too and
// starts a sequence of its own, as a terminal does.
void StringByte(KeyDecoder& d, uint8_t b, Output& out) {
  if (d.StringEscape) {
    EndString(d);
    if (b == '\\') return;
    d.Pending[0] = Esc;
    d.PendingLength = 1;
    AfterEscape(d, b, out);
    return;
  }
  if (b == 0x07) EndString(d);
  else if (b == Esc) d.StringEscape = true;
  else if (++d.StringLength >= KeyDecoderMaxString) EndString(d);
}

void Feed(KeyDecoder& d, uint8_t b, Output& out) {
  if (d.InString) StringByte(d, b, out);
  else if (d.Swallowing) SwallowByte(d, b, out);
  else if (d.PendingLength == 0) StartByte(d, b, out);
  else if (d.Pending[0] != Esc) Utf8Byte(d, b, out);
  else if (d.PendingLength == 1) AfterEscape(d, b, out);
  else SequenceByte(d, b, out);
}

}  // namespace

void ResetKeyDecoder(KeyDecoder& decoder) { std::memset(&decoder, 0, sizeof decoder); }

void AddKeySequence(KeyDecoder& decoder, const char* bytes, uint8_t scan) {
  size_t length = bytes != nullptr ? std::strlen(bytes) : 0;
  if (decoder.ExtraCount == KeyDecoderMaxExtra || length < 2 || length > sizeof(KeySequence::Bytes) ||
      static_cast<uint8_t>(bytes[0]) != Esc || scan == 0)
    return;
  KeySequence& s = decoder.Extra[decoder.ExtraCount++];
  std::memcpy(s.Bytes, bytes, length);
  s.Length = static_cast<uint8_t>(length);
  s.Scan = scan;
}

int DecodeKeyBytes(KeyDecoder& decoder, const uint8_t* bytes, int count, uint8_t* out, int capacity) {
  Output output{out, capacity, 0};
  for (int i = 0; i < count; ++i) Feed(decoder, bytes[i], output);
  return output.Count;
}

bool KeyDecoderPending(const KeyDecoder& decoder) {
  return decoder.PendingLength > 0 || decoder.Swallowing || decoder.InString;
}

bool KeyDecoderInString(const KeyDecoder& decoder) { return decoder.InString; }

int FlushKeyDecoder(KeyDecoder& decoder, uint8_t* out, int capacity) {
  Output output{out, capacity, 0};
  if (!decoder.Swallowing && decoder.PendingLength > 0 && decoder.Pending[0] == Esc) {
    if (decoder.PendingLength == 1) output.Put(27);
    else if (decoder.PendingLength == 2 && decoder.Pending[1] == 'O') output.PutExtended(LetterScan['o' - 'a']);
    else if (decoder.PendingLength == 2 && decoder.Pending[1] == '[') output.PutExtended(26);  // Alt-[
  }
  decoder.PendingLength = 0;
  decoder.Swallowing = false;
  EndString(decoder);
  return output.Count;
}

uint32_t Cp437ToUnicode(uint8_t code) {
  if (code < 0x20) return LowGlyphs[code];
  if (code < 0x7F) return code;
  if (code == 0x7F) return House;
  return HighGlyphs[code - 0x80];
}

int UnicodeToCp437(uint32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  if (codePoint == House) return 0x7F;
  for (int i = 0; i < 128; ++i)
    if (HighGlyphs[i] == codePoint) return 0x80 + i;
  for (int i = 1; i < 32; ++i)
    if (LowGlyphs[i] == codePoint) return i;
  return -1;
}
