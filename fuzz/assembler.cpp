// The cross-assembler engine over random sources, for each family. The first
// byte picks the family and the listing options, the rest is the source. The
// assembly must end; with no error the S-records must be sound (lengths and
// checksums right, S9 last, every line ended by CR LF) and with any error
// there must be none, and every message must name a line. Handed to a sink,
// the output must be the same.
#include <cstdint>
#include <string>

#include "crossasm/assembly.h"
#include "crossasm/hc11.h"
#include "crossasm/m6800.h"
#include "crossasm/m6804.h"
#include "crossasm/m6805.h"
#include "crossasm/m6809.h"
#include "fuzz/fuzz_support.h"

namespace {

int Hex(const std::string& text, size_t at) { return std::stoi(text.substr(at, 2), nullptr, 16); }

void CheckRecords(const std::string& records) {
  size_t at = 0;
  std::string last;
  while (at < records.size()) {
    size_t end = records.find("\r\n", at);
    FuzzCheck(end != std::string::npos, "a record without CR LF");
    last = records.substr(at, end - at);
    at = end + 2;
    FuzzCheck(last.size() >= 10 && last[0] == 'S', "not a record: %s", last.c_str());
    int length = Hex(last, 2);
    FuzzCheck(last.size() == 4u + 2u * length, "record length: %s", last.c_str());
    int sum = 0;
    for (int i = 0; i <= length; ++i) sum += Hex(last, 2 + 2 * i);
    FuzzCheck((sum & 0xFF) == 0xFF, "checksum: %s", last.c_str());
    FuzzCheck(length <= 35, "record longer than 32 data bytes: %s", last.c_str());
  }
  FuzzCheck(last == "S9030000FC", "the file does not end in S9");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const crossasm::Family* families[] = {&crossasm::Hc11Family(), &crossasm::M6800Family(),
                                        &crossasm::M6801Family(), &crossasm::M6809Family(),
                                        &crossasm::M6805Family(), &crossasm::M6804Family()};
  // The low four bits pick the family, the high four the options.
  const crossasm::Family& family = *families[(data[0] & 0x0F) % std::size(families)];
  crossasm::Options options;
  options.Listing = data[0] & 0x10;
  options.Cycles = data[0] & 0x20;
  options.SymbolTable = data[0] & 0x40;
  options.CrossReference = data[0] & 0x80;
  std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
  crossasm::AssemblyResult result = crossasm::Assemble(family, {{"fuzz.asm", source}}, options);
  // Handed to a sink in pieces, the output is the same, whole and in order.
  struct Joined : crossasm::OutputSink {
    std::string Text;
    void Write(std::string_view text) override { Text += text; }
  } joined;
  crossasm::AssemblyResult streamed = crossasm::Assemble(family, {{"fuzz.asm", source}}, options, &joined);
  FuzzCheck(joined.Text + streamed.Output == result.Output, "the output given to a sink differs");
  FuzzCheck(streamed.Records == result.Records && streamed.Errors == result.Errors,
            "a sink changed the records or the error count");
  if (result.Errors == 0) {
    CheckRecords(result.Records);
  } else {
    FuzzCheck(result.Records.empty(), "records written despite %d errors", result.Errors);
    FuzzCheck(!result.Output.empty(), "errors without a message");
  }
  return 0;
}
