// Random terminal bytes through the key decoder. Properties: the decoder
// never writes past the room it is given nor holds more than its sequence
// buffer or a terminal string past its longest length; every 0 it gives is
// followed by a non-zero scan code in the same batch; how the bytes are split into reads does not change the key codes;
// after a flush nothing is pending; bytes without Esc, NUL or bit 7 come out
// as their own codes (Delete as Backspace, 8). Some terminfo-style sequences,
// taken from the input, are taught to it first.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/keys.h"

namespace {

// Takes up to three nul-terminated sequences from the front of the input.
size_t TeachSequences(KeyDecoder& decoder, const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t used = 1;
  int count = data[0] % 4;
  for (int i = 0; i < count && used + 1 < size; ++i) {
    size_t length = 1 + data[used] % 20;
    uint8_t scan = static_cast<uint8_t>(1 + data[used + 1] % 255);  // the backend teaches real scan codes only
    used += 2;
    char sequence[24] = {};
    for (size_t k = 0; k < length && used < size; ++k) sequence[k] = static_cast<char>(data[used++]);
    AddKeySequence(decoder, sequence, scan);
  }
  return used;
}

void CheckDecoderState(const KeyDecoder& decoder) {
  FuzzCheck(decoder.PendingLength >= 0 && decoder.PendingLength <= KeyDecoderMaxSequence, "pending %d",
            decoder.PendingLength);
  FuzzCheck(decoder.ExtraCount >= 0 && decoder.ExtraCount <= KeyDecoderMaxExtra, "extra %d", decoder.ExtraCount);
  FuzzCheck(decoder.StringLength >= 0 && decoder.StringLength < KeyDecoderMaxString, "string length %d",
            decoder.StringLength);
  FuzzCheck(decoder.InString || (decoder.StringLength == 0 && !decoder.StringEscape), "string state outside a string");
  for (int i = 0; i < decoder.ExtraCount; ++i)
    FuzzCheck(decoder.Extra[i].Length <= sizeof decoder.Extra[i].Bytes, "sequence %d length %d", i,
              decoder.Extra[i].Length);
}

// One batch of codes: bounded by its room, and extended keys come whole.
void CheckBatch(const uint8_t* codes, int count, int capacity) {
  FuzzCheck(count >= 0 && count <= capacity, "%d codes for room %d", count, capacity);
  for (int i = 0; i < count; ++i) {
    if (codes[i] != 0) continue;
    FuzzCheck(i + 1 < count, "a 0 ends the batch without its scan code");
    FuzzCheck(codes[i + 1] != 0, "a 0 followed by a 0");
    ++i;
  }
}

// Decodes bytes split at the given cut points, flushing once at the end.
std::vector<uint8_t> Decode(const KeyDecoder& taught, const uint8_t* bytes, size_t size,
                            const std::vector<size_t>& cuts) {
  auto decoder = std::make_unique<KeyDecoder>(taught);
  std::vector<uint8_t> codes;
  std::vector<uint8_t> out(2 * size + 8);
  size_t start = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    size_t end = k < cuts.size() ? cuts[k] : size;
    int room = static_cast<int>(2 * (end - start) + 2);
    int n = DecodeKeyBytes(*decoder, bytes + start, static_cast<int>(end - start), out.data(), room);
    CheckBatch(out.data(), n, room);
    CheckDecoderState(*decoder);
    codes.insert(codes.end(), out.begin(), out.begin() + n);
    start = end;
  }
  int n = FlushKeyDecoder(*decoder, out.data(), 8);
  CheckBatch(out.data(), n, 8);
  codes.insert(codes.end(), out.begin(), out.begin() + n);
  FuzzCheck(!KeyDecoderPending(*decoder), "bytes still pending after a flush");
  FuzzCheck(codes.size() <= 2 * size + 2, "%zu codes from %zu bytes", codes.size(), size);
  return codes;
}

// Small rooms and flushes at random places: only the bounds must hold.
void DecodeCramped(const KeyDecoder& taught, const uint8_t* bytes, size_t size, FuzzChoices& choices) {
  auto decoder = std::make_unique<KeyDecoder>(taught);
  size_t start = 0;
  while (start < size) {
    size_t end = start + static_cast<size_t>(choices.Between(1, 8));
    if (end > size) end = size;
    int room = choices.Between(0, 3);
    auto out = std::make_unique<uint8_t[]>(room + 1);  // exact room: ASan sees a write past it
    int n = DecodeKeyBytes(*decoder, bytes + start, static_cast<int>(end - start), out.get(), room);
    CheckBatch(out.get(), n, room);
    CheckDecoderState(*decoder);
    if (choices.Between(0, 3) == 0) {
      n = FlushKeyDecoder(*decoder, out.get(), room);
      CheckBatch(out.get(), n, room);
    }
    start = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto taught = std::make_unique<KeyDecoder>();
  ResetKeyDecoder(*taught);
  size_t used = TeachSequences(*taught, data, size);
  CheckDecoderState(*taught);
  const uint8_t* bytes = data + used;
  size_t count = size - used;

  FuzzChoices choices(SeedFrom(data, size));
  std::vector<size_t> cuts;
  for (size_t at = 0; count > 0;) {
    at += static_cast<size_t>(choices.Between(1, 6));
    if (at >= count) break;
    cuts.push_back(at);
  }
  std::vector<uint8_t> whole = Decode(*taught, bytes, count, {});
  std::vector<uint8_t> pieces = Decode(*taught, bytes, count, cuts);
  FuzzCheck(whole == pieces, "splitting %zu bytes into %zu reads changed the key codes", count, cuts.size() + 1);
  bool plain = true;
  std::vector<uint8_t> own;
  for (size_t i = 0; i < count && plain; ++i) {
    plain = bytes[i] != 0x1B && bytes[i] != 0 && bytes[i] < 0x80;
    own.push_back(bytes[i] == 0x7F ? 8 : bytes[i]);
  }
  if (plain) FuzzCheck(whole == own, "plain bytes did not come out as their own codes");
  DecodeCramped(*taught, bytes, count, choices);
  return 0;
}
