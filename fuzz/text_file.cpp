// The DOS text-file layer over random bytes. Reading: the input (after a few
// bytes of choices) is a file read with ReadLine or ReadLinePart at random
// capacities until EndOfFile, with or without the LF rule, through the default
// 128-byte buffer or a caller's buffer of random size; every line, part and
// end-of-file answer must match the reading rules,
// no line may exceed its room, and the loop must end. Writing: the input goes
// out in random pieces (text, single characters, line ends) through a random
// buffer and the file must hold exactly those bytes.
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/text_model.h"
#include "platform/dos.h"

namespace {

constexpr const char* FileName = "INPUT.TXT";

// A caller's buffer of 1 to 600 bytes, or the file's own 128.
std::unique_ptr<uint8_t[]> MaybeGiveBuffer(TextFile& file, FuzzChoices& choices) {
  if (choices.Between(0, 2) == 0) return nullptr;
  int size = choices.Between(1, 600);
  auto buffer = std::make_unique<uint8_t[]>(size);
  SetTextBuffer(file, buffer.get(), size);
  return buffer;
}

void ReadBack(std::string_view content, FuzzChoices& choices) {
  TextFile file;
  AssignFile(file, FileName);
  auto buffer = MaybeGiveBuffer(file, choices);
  TextModel model{content};
  if (choices.Between(0, 1) == 1) {
    EndLinesAtLf(file);
    model.LfEndsLine = true;
  }
  ResetFile(file);
  FuzzCheck(TakeIoResult() == 0, "opening the file for reading failed");
  size_t reads = 0;
  for (;;) {
    bool end = EndOfFile(file);
    FuzzCheck(end == model.EndOfFile(), "EndOfFile says %d after %zu lines", end, reads);
    if (end) break;
    FuzzCheck(++reads <= content.size() + 1, "more lines than bytes: the reader does not advance");
    int capacity = choices.Between(1, 255);
    auto line = std::make_unique<uint8_t[]>(capacity);  // exact room: ASan sees a write past it
    uint8_t length = 0;
    std::string expected;
    if (choices.Between(0, 1) == 0) {
      ReadLine(file, line.get(), length, capacity);
      expected = model.ReadLine(capacity);
    } else {
      bool ended = false, expectedEnded = false;
      ReadLinePart(file, line.get(), length, capacity, ended);
      expected = model.ReadLinePart(capacity, expectedEnded);
      FuzzCheck(ended == expectedEnded, "part %zu (room %d) says ended %d", reads, capacity, ended);
    }
    FuzzCheck(TakeIoResult() == 0, "reading line %zu failed", reads);
    FuzzCheck(length <= capacity, "line %zu holds %d characters in room for %d", reads, length, capacity);
    FuzzCheck(std::string_view(reinterpret_cast<char*>(line.get()), length) == expected,
              "line %zu (room %d) differs from the rules' \"%s\"", reads, capacity, expected.c_str());
  }
  CloseFile(file);
  FuzzCheck(TakeIoResult() == 0, "closing failed");
}

void WriteOut(std::string_view content, FuzzChoices& choices) {
  TextFile file;
  AssignFile(file, FileName);
  auto buffer = MaybeGiveBuffer(file, choices);
  RewriteFile(file);
  FuzzCheck(TakeIoResult() == 0, "creating the file failed");
  std::string expected;
  for (size_t at = 0; at < content.size();) {
    int kind = choices.Between(0, 4);
    if (kind == 0) {
      WriteFileLine(file);
      expected += "\r\n";
    } else if (kind == 1) {
      WriteFileChar(file, static_cast<uint8_t>(content[at]));
      expected += content[at++];
    } else {
      size_t length = std::min(content.size() - at, static_cast<size_t>(choices.Between(0, 300)));
      WriteFileText(file, TextView(content.substr(at, length)));
      expected += content.substr(at, length);
      at += length;
    }
    FuzzCheck(TakeIoResult() == 0, "a write failed");
  }
  CloseFile(file);
  FuzzCheck(TakeIoResult() == 0, "closing failed");
  std::string written = ReadWholeFile(FileName);
  FuzzCheck(written == expected, "the file holds %zu bytes of the %zu written; first difference at %zu",
            written.size(), expected.size(), FirstDifference(written, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = FuzzScratchDirectory();
  if (size < 5) return 0;
  MountDriveC(directory.c_str());
  FuzzChoices choices(SeedFrom(data, size));
  std::string_view content(reinterpret_cast<const char*>(data + 5), size - 5);
  if (data[4] & 1) {
    WriteOut(content, choices);
  } else {
    WriteWholeFile(directory + "/" + FileName, data + 5, size - 5);
    ReadBack(content, choices);
  }
  return 0;
}
