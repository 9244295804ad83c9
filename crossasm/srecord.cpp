#include "crossasm/srecord.h"

namespace crossasm {
namespace {

void AppendHex(std::string& text, uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += kDigits[value >> 4];
  text += kDigits[value & 0xF];
}

}  // namespace

void SRecordWriter::Byte(uint16_t address, uint8_t value) {
  if (count_ > 0 && (count_ == static_cast<int>(sizeof data_) ||
                     static_cast<uint16_t>(address_ + count_) != address))
    Flush();
  if (count_ == 0) address_ = address;
  data_[count_++] = value;
}

void SRecordWriter::Break() { Flush(); }

void SRecordWriter::Flush() {
  if (count_ == 0) return;
  // Length counts the address, the data and the checksum; the checksum is the
  // ones' complement of the sum of every byte after the type.
  uint8_t length = static_cast<uint8_t>(count_ + 3);
  uint8_t sum = length + (address_ >> 8) + (address_ & 0xFF);
  text_ += "S1";
  AppendHex(text_, length);
  AppendHex(text_, address_ >> 8);
  AppendHex(text_, address_ & 0xFF);
  for (int i = 0; i < count_; ++i) {
    AppendHex(text_, data_[i]);
    sum += data_[i];
  }
  AppendHex(text_, static_cast<uint8_t>(~sum));
  text_ += "\r\n";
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
