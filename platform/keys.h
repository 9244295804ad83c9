// The key decoder: host terminal bytes in, PC BIOS key codes out.
// xterm-style CSI and SS3 sequences (with their modifier parameter) and a few
// terminfo sequences become 0 + scan code; UTF-8 characters become their code
// page 437 code (dropped when they have none); a lone Esc is 27 once no byte
// followed it within the Esc delay. Unknown sequences are swallowed whole, and
// so are the terminal's strings (OSC, DCS, SOS, PM, APC: a late colour reply):
// each ends at BEL or ST, after KeyDecoderMaxString bytes, or when the bytes
// pause for KeyStringDelayMs, so an unterminated one cannot eat later keys.
// It is a pure state machine over a byte source, so a test can replay bytes.
#pragma once

#include <cstdint>

constexpr int KeyDecoderMaxSequence = 32;
constexpr int KeyDecoderMaxExtra = 24;
constexpr int KeyDecoderMaxString = 4096;
constexpr int KeyStringDelayMs = 100;  // five times the Esc delay

struct KeySequence {
  uint8_t Bytes[16];  // the sequence, starting with ESC
  uint8_t Length;     // bytes used
  uint8_t Scan;       // scan code it stands for (delivered as 0, Scan)
};

struct KeyDecoder {
  uint8_t Pending[KeyDecoderMaxSequence];  // bytes of an unfinished escape sequence or UTF-8 character
  int PendingLength;                        // bytes held in Pending
  bool Swallowing;                          // inside an over-long or unknown sequence: drop until its end
  bool InString;                            // inside a terminal string (ESC ] ... ST): drop until its end
  bool StringEscape;                        // the string's last byte was ESC (ST is ESC \\)
  int StringLength;                         // bytes of the string dropped so far
  KeySequence Extra[KeyDecoderMaxExtra];    // terminfo sequences added by the terminal backend
  int ExtraCount;                           // entries used in Extra
};

void ResetKeyDecoder(KeyDecoder& decoder);
// Teaches the decoder one more sequence (from terminfo); ignored when full.
void AddKeySequence(KeyDecoder& decoder, const char* bytes, uint8_t scan);
// Feeds bytes; writes the key codes they complete to out (at most capacity,
// 2 per extended key) and returns how many. A partial sequence waits in the decoder.
int DecodeKeyBytes(KeyDecoder& decoder, const uint8_t* bytes, int count, uint8_t* out, int capacity);
// True while the decoder holds bytes of an unfinished sequence.
bool KeyDecoderPending(const KeyDecoder& decoder);
// True while it is inside a terminal string (the pause that ends it is KeyStringDelayMs).
bool KeyDecoderInString(const KeyDecoder& decoder);
// Called when the Esc delay passed with no new byte: a lone Esc gives 27 (or
// Alt+nothing), an unfinished sequence or string is dropped. Returns the codes written.
int FlushKeyDecoder(KeyDecoder& decoder, uint8_t* out, int capacity);

// Code page 437 <-> Unicode, one table each way.
uint32_t Cp437ToUnicode(uint8_t code);
// Returns the code page 437 code of a Unicode character, or -1 when it has none.
int UnicodeToCp437(uint32_t codePoint);
