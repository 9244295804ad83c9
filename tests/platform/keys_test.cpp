// The key decoder, fed recorded terminal byte strings: each must give exactly
// the BIOS codes a PC keyboard gives for the same key, whether the bytes come
// in one read or one at a time, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace {

using Codes = std::vector<uint8_t>;

// Decodes bytes in reads of chunk bytes, then lets the Esc delay pass.
Codes Decode(const std::string& bytes, size_t chunk, KeyDecoder& decoder) {
  Codes codes;
  uint8_t out[256];
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    size_t n = std::min(chunk, bytes.size() - at);
    int got = DecodeKeyBytes(decoder, reinterpret_cast<const uint8_t*>(bytes.data() + at), static_cast<int>(n), out,
                             sizeof out);
    codes.insert(codes.end(), out, out + got);
  }
  int got = FlushKeyDecoder(decoder, out, sizeof out);
  codes.insert(codes.end(), out, out + got);
  return codes;
}

Codes Decode(const std::string& bytes, size_t chunk = 1 << 20) {
  KeyDecoder decoder;
  ResetKeyDecoder(decoder);
  return Decode(bytes, chunk, decoder);
}

struct KeyCase {
  const char* Name;
  std::string Bytes;
  Codes Want;
};

const KeyCase KeyCases[] = {
    {"letters and digits", "aZ7 ~", {'a', 'Z', '7', ' ', '~'}},
    {"enter is CR, LF stays Ctrl-J", "\r\n", {13, 10}},
    {"both backspaces", "\x7f\x08", {8, 8}},
    {"tab and ctrl letters", "\t\x01\x03\x1a", {9, 1, 3, 26}},
    {"a lone Esc", "\x1b", {27}},
    {"Esc then Esc", "\x1b\x1b", {27, 27}},
    {"Esc then a control key", "\x1b\r", {27, 13}},
    {"Alt-N", "\x1bn", {0, 49}},
    {"Alt with shift is the same letter", "\x1bQ", {0, 16}},
    {"Alt-O waits for the Esc delay", "\x1bO", {0, 24}},
    {"F1..F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"F1 and F4 as CSI tilde", "\x1b[11~\x1b[14~", {0, 59, 0, 62}},
    {"F5..F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
    {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
    {"Home in three forms", "\x1b[H\x1b[1~\x1bOH", {0, 71, 0, 71, 0, 71}},
    {"End in three forms", "\x1b[F\x1b[4~\x1bOF", {0, 79, 0, 79, 0, 79}},
    {"arrows, CSI and SS3", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75, 0, 72, 0, 75}},
    {"page keys, insert, delete", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
    {"shift-tab", "\x1b[Z", {0, 15}},
    {"ctrl arrows, home, end", "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[1;5H", {0, 115, 0, 116, 0, 117, 0, 119}},
    {"ctrl keys in tilde form", "\x1b[4;5~\x1b[1;5~", {0, 117, 0, 119}},
    {"rxvt ctrl arrows", "\x1bOd\x1bOc", {0, 115, 0, 116}},
    {"shift arrow is the arrow", "\x1b[1;2A", {0, 72}},
    {"shift F1", "\x1b[1;2P", {0, 84}},
    {"French letters from UTF-8", "\xc3\xa9\xc3\xa8\xc3\xa0\xc3\xa7\xc3\x89", {0x82, 0x8a, 0x85, 0x87, 0x90}},
    {"box drawing from UTF-8", "\xe2\x94\x80\xe2\x95\x94", {0xc4, 0xc9}},
    {"no code page 437 form: dropped", "a\xe2\x82\xac" "b", {'a', 'b'}},
    {"a glyph of the control range is no control key", "\xe2\x98\xba" "c", {'c'}},
    {"invalid UTF-8 dropped", "\xff\x80\xc0\xaf" "d", {'d'}},
    {"a broken character ends at the next key", "\xe2\x94" "e\xc3" "\x1b[A", {'e', 0, 72}},
    {"surrogates and overlong forms dropped", "\xed\xa0\x80\xe0\x80\xaf" "f", {'f'}},
    {"unknown CSI swallowed whole", "\x1b[?1;2c\x1b[200~g\x1b[99~", {'g'}},
    {"mouse report swallowed", "\x1b[<0;12;5Mh", {'h'}},
    {"unknown SS3 swallowed", "\x1bOxi", {'i'}},
    {"a report is no key", "\x1b[12;40Rj", {'j'}},
    {"an over-long sequence is dropped to its end", "\x1b[" + std::string(100, '1') + "~k", {'k'}},
    {"a control byte cancels a sequence and counts", "\x1b[1\rl", {13, 'l'}},
    {"Esc inside a sequence starts a new one", "\x1b[1\x1b[B", {0, 80}},
    {"a colour reply ended by ST is no key", "\x1b]11;rgb:0000/0000/0000\x1b\\1", {'1'}},
    {"a title ended by BEL is no key", "\x1b]0;atelier 68xx\x07" "a", {'a'}},
    {"DCS, APC, PM and SOS strings are no keys",
     "\x1bP1$r0m\x1b\\b\x1b_Gi=1;OK\x1b\\c\x1b^note\x1b\\d\x1bXtexte\x1b\\e", {'b', 'c', 'd', 'e'}},
    {"a string's UTF-8 and control bytes stay in it", "\x1b]2;\xc3\xa9t\xc3\xa9\r\n\t\x07" "f", {'f'}},
    {"Esc inside a string ends it and starts a key", "\x1b]11;rgb\x1b[Ag", {0, 72, 'g'}},
    {"a string ends after its longest length", "\x1b]" + std::string(KeyDecoderMaxString, '1') + "h", {'h'}},
    {"an unterminated string is dropped at the pause", "\x1bP+q544e", {}},
};

TEST(KeyDecoder, ByteStringsGiveThePcKeyCodes) {
  for (const KeyCase& c : KeyCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Decode(c.Bytes), c.Want);
    EXPECT_EQ(Decode(c.Bytes, 1), c.Want) << "one byte per read";
  }
}

TEST(KeyDecoder, AnUnfinishedSequenceWaitsForMoreBytes) {
  KeyDecoder decoder;
  ResetKeyDecoder(decoder);
  uint8_t out[8];
  const uint8_t start[] = {0x1b, '[', '1', ';'};
  EXPECT_EQ(DecodeKeyBytes(decoder, start, 4, out, sizeof out), 0);
  EXPECT_TRUE(KeyDecoderPending(decoder));
  const uint8_t rest[] = {'5', 'C'};
  ASSERT_EQ(DecodeKeyBytes(decoder, rest, 2, out, sizeof out), 2);
  EXPECT_EQ(out[1], 116);
  EXPECT_FALSE(KeyDecoderPending(decoder));
  const uint8_t half[] = {0x1b, '['};
  DecodeKeyBytes(decoder, half, 2, out, sizeof out);
  FlushKeyDecoder(decoder, out, sizeof out);  // the delay passed: the half sequence is gone
  EXPECT_FALSE(KeyDecoderPending(decoder));
  const uint8_t plain[] = {'A'};
  ASSERT_EQ(DecodeKeyBytes(decoder, plain, 1, out, sizeof out), 1);
  EXPECT_EQ(out[0], 'A');
}

TEST(KeyDecoder, TerminfoSequencesAreLearnedWithoutBreakingTheBuiltInOnes) {
  KeyDecoder decoder;
  ResetKeyDecoder(decoder);
  AddKeySequence(decoder, "\x1bOw", 71);   // a keypad Home some terminals send
  AddKeySequence(decoder, "\x1b[2$", 82);  // a sequence that ends in no final byte
  AddKeySequence(decoder, "x", 1);         // not an escape sequence: ignored
  EXPECT_EQ(decoder.ExtraCount, 2);
  EXPECT_EQ(Decode("\x1bOw\x1b[2$\x1b[A" "x", 1, decoder), (Codes{0, 71, 0, 82, 0, 72, 'x'}));
  for (int i = 0; i < 2 * KeyDecoderMaxExtra; ++i) AddKeySequence(decoder, "\x1b[9z", 5);
  EXPECT_EQ(decoder.ExtraCount, KeyDecoderMaxExtra);
}

TEST(KeyDecoder, RandomInputNeverSplitsAnExtendedKeyOrOverrunsTheOutput) {
  std::mt19937 random(1234);
  KeyDecoder decoder;
  ResetKeyDecoder(decoder);
  const std::string alphabet = "\x1b[O;1~5ACZa\xc3\xa9\xe2\x94\x80\xff\r";
  uint8_t bytes[4];
  uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  for (int round = 0; round < 20000; ++round) {
    int n = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < n; ++i)
      bytes[i] = random() % 3 == 0 ? static_cast<uint8_t>(random()) : alphabet[random() % alphabet.size()];
    int got = DecodeKeyBytes(decoder, bytes, n, out, 3);
    ASSERT_LE(got, 3);
    ASSERT_EQ(out[3], 0xEE) << "wrote past the capacity";
    for (int i = 0; i < got; ++i)
      if (out[i] == 0) {
        ASSERT_LT(i + 1, got) << "an extended key is never cut after its 0";
        ASSERT_NE(out[++i], 0);
      }
    ASSERT_LE(decoder.PendingLength, KeyDecoderMaxSequence);
  }
}

TEST(CodePage437, EveryCodeHasOneUnicodeFormThatMapsBack) {
  std::vector<uint32_t> seen;
  for (int code = 1; code < 256; ++code) {
    uint32_t u = Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_EQ(UnicodeToCp437(u), code) << "code " << code;
    seen.push_back(u);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two codes share a glyph";
  EXPECT_EQ(Cp437ToUnicode(0xCD), 0x2550u);  // the frame's double line
  EXPECT_EQ(Cp437ToUnicode(0xB3), 0x2502u);
  EXPECT_EQ(Cp437ToUnicode(0x82), 0x00E9u);
  EXPECT_EQ(Cp437ToUnicode(0), 0x20u);       // a NUL cell shows blank
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);     // the euro sign has no code
}

}  // namespace
