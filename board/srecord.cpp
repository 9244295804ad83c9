#include "board/srecord.h"

namespace board {

namespace {

void BeginRecord(SRecordReader& r) {
  r.InRecord = true;
  r.TypeSeen = false;
  r.ByteCount = 0;
  r.HighNibble = -1;
}

// A complete record: its checksum, and S9 ends the stream.
void ProcessRecord(SRecordReader& r, SRecordSink& sink) {
  r.InRecord = false;
  unsigned sum = 0;
  for (int i = 0; i < r.ByteCount; ++i) sum += r.Bytes[i];
  uint16_t address = r.ByteCount >= 3 ? static_cast<uint16_t>(r.Bytes[1] << 8 | r.Bytes[2]) : 0;
  if ((sum & 0xFF) != 0xFF) {
    if (!r.ChecksumFailed) r.FailedAddress = address;
    r.ChecksumFailed = true;
    if (r.Type == '9') sink.End();
    return;
  }
  if (r.Type == '9') sink.End();
}

// An S1 data byte goes to the sink as soon as it is read, as a monitor stores it.
void StoreData(SRecordReader& r, SRecordSink& sink) {
  int at = r.ByteCount - 1;
  if (r.Type != '1' || at < 3 || at >= r.Bytes[0]) return;
  sink.Data(static_cast<uint16_t>((r.Bytes[1] << 8 | r.Bytes[2]) + (at - 3)), r.Bytes[at]);
}

}  // namespace

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void StartReading(SRecordReader& reader) { reader = SRecordReader{}; }

void ReadRecordByte(SRecordReader& r, uint8_t c, SRecordSink& sink) {
  if (!r.InRecord) {
    if (c == 'S') BeginRecord(r);  // CR, LF, blanks and noise between records are skipped
    return;
  }
  if (!r.TypeSeen) {
    if (c < '0' || c > '9') { r.ReceiveFailed = true; r.InRecord = false; return; }
    r.Type = static_cast<char>(c);
    r.TypeSeen = true;
    return;
  }
  int v = HexValue(c);
  if (v < 0) {  // a broken record: note it and look for the next "S"
    r.ReceiveFailed = true;
    r.InRecord = false;
    if (c == 'S') BeginRecord(r);
    return;
  }
  if (r.HighNibble < 0) { r.HighNibble = v; return; }
  r.Bytes[r.ByteCount++] = static_cast<uint8_t>(r.HighNibble << 4 | v);
  r.HighNibble = -1;
  StoreData(r, sink);
  if (r.ByteCount == r.Bytes[0] + 1) ProcessRecord(r, sink);
}

}  // namespace board
