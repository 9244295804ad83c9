#include "crossasm/srecord.h"

namespace crossasm {
namespace {

char* PutHex(char* at, uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  *at++ = kDigits[value >> 4];
  *at++ = kDigits[value & 0xF];
  return at;
}

}  // namespace

void SRecordWriter::Break() { Flush(); }

void SRecordWriter::Flush() {
  if (count_ == 0) return;
  // Length counts the address, the data and the checksum; the checksum is the
  // ones' complement of the sum of every byte after the type.
  uint8_t length = static_cast<uint8_t>(count_ + 3);
  uint8_t sum = length + (address_ >> 8) + (address_ & 0xFF);
  char record[2 + 2 * (3 + sizeof data_ + 1) + 2];
  char* at = record;
  *at++ = 'S';
  *at++ = '1';
  at = PutHex(at, length);
  at = PutHex(at, static_cast<uint8_t>(address_ >> 8));
  at = PutHex(at, static_cast<uint8_t>(address_ & 0xFF));
  for (int i = 0; i < count_; ++i) {
    at = PutHex(at, data_[i]);
    sum += data_[i];
  }
  at = PutHex(at, static_cast<uint8_t>(~sum));
  *at++ = '\r';
  *at++ = '\n';
  text_.append(record, static_cast<size_t>(at - record));
  count_ = 0;
}

std::string SRecordWriter::Finish() {
  Flush();
  text_ += "S9030000FC\r\n";
  std::string done;
  done.swap(text_);
  return done;
}

}  // namespace crossasm
