// The S-record file: S1 data records of up to 32 bytes, a new record wherever
// the addresses jump (an RMB gap) or an ORG stands, and S9030000FC at the end,
// every line ended by CR LF as the loaders of the period expect.
#pragma once

#include <cstdint>
#include <string>

namespace crossasm {

class SRecordWriter {
 public:
  // Starts a new record if address does not follow; inline, as it runs for every byte.
  void Byte(uint16_t address, uint8_t value) {
    if (count_ > 0 && (count_ == static_cast<int>(sizeof data_) ||
                       static_cast<uint16_t>(address_ + count_) != address))
      Flush();
    if (count_ == 0) address_ = address;
    data_[count_++] = value;
  }
  void Break();                                // the next byte starts a new record
  std::string Finish();                        // the whole file, S9 included; resets the writer

 private:
  void Flush();

  std::string text_;       // the records written so far
  uint8_t data_[32] = {};  // the open record's bytes
  int count_ = 0;          // bytes in the open record
  uint16_t address_ = 0;   // the open record's load address
};

}  // namespace crossasm
