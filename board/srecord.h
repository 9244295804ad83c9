// Motorola S-records read a byte at a time, as a monitor reads them off the
// line: anything before an "S" is skipped, each record is framed by its own
// count, S1 data goes to the sink byte by byte as it is read (a monitor
// stores as it goes), the checksum is checked at the record's end and S9 ends
// the stream. Broken and wrong records are noted; reading goes on.
#pragma once

#include <cstdint>

namespace board {

struct SRecordSink {
  virtual ~SRecordSink() = default;
  virtual void Data(uint16_t address, uint8_t byte) = 0;  // one byte of an S1 record, as read
  virtual void End() = 0;                                  // the S9 record arrived
};

constexpr int RecordCapacity = 256;  // a count byte can announce at most 255 more bytes

struct SRecordReader {
  bool InRecord = false;            // an "S" has been seen
  bool TypeSeen = false;            // the type digit after "S" has been read
  char Type = 0;                    // record type digit ('0'..'9')
  uint8_t Bytes[RecordCapacity];    // count, address, data, checksum as decoded so far
  int ByteCount = 0;                // bytes decoded into Bytes
  int HighNibble = -1;              // first hex digit of a pair, or -1
  bool ChecksumFailed = false;      // some record's checksum was wrong
  uint16_t FailedAddress = 0;       // address of the first record that failed
  bool ReceiveFailed = false;       // a record held something that is not hex
};

void StartReading(SRecordReader& reader);
void ReadRecordByte(SRecordReader& reader, uint8_t c, SRecordSink& sink);
int HexValue(uint8_t c);

}  // namespace board
