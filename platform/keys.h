// The key decoder: host terminal bytes in, PC BIOS key codes out.
// xterm-style CSI and SS3 sequences (with their modifier parameter) and a few
// terminfo sequences become 0 + scan code; UTF-8 characters become their code
// page 437 code (dropped when they have none); a lone Esc is 27 once no byte
// followed it within the Esc delay. Unknown sequences are swallowed whole.
// It is a pure state machine over a byte source, so a test can replay bytes.
#pragma once

#include <cstdint>

constexpr int KeyDecoderMaxSequence = 32;
constexpr int KeyDecoderMaxExtra = 24;

struct KeySequence {
  uint8_t Bytes[16];  // the sequence, starting with ESC
  uint8_t Length;     // bytes used
  uint8_t Scan;       // scan code it stands for (delivered as 0, Scan)
};

struct KeyDecoder {
  uint8_t Pending[KeyDecoderMaxSequence];  // bytes of an unfinished escape sequence or UTF-8 character
  int PendingLength;                        // bytes held in Pending
  bool Swallowing;                          // inside an over-long or unknown sequence: drop until its end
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
// Called when the Esc delay passed with no new byte: a lone Esc gives 27 (or
// Alt+nothing), an unfinished sequence is dropped. Returns the codes written.
int FlushKeyDecoder(KeyDecoder& decoder, uint8_t* out, int capacity);

// Code page 437 <-> Unicode, one table each way.
uint32_t Cp437ToUnicode(uint8_t code);
// Returns the code page 437 code of a Unicode character, or -1 when it has none.
int UnicodeToCp437(uint32_t codePoint);
