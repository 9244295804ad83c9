// What the assembler tests of every family share: assembling a source in
// memory through the engine, reading the S-records back into bytes, and a
// table check that each line gives its bytes. A family's encoding test is then
// a table of {line, bytes} and one call of ExpectEncodings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crossasm/assembly.h"

namespace crossasm_test {

struct Assembled {
  std::string Output;             // messages and listing
  std::string Records;            // the .s19 text (empty with any error)
  int Errors = 0;
  std::map<int, uint8_t> Image;   // address -> byte, from the records
  std::vector<uint8_t> Bytes;     // the records' data bytes in file order
};

inline int HexByte(std::string_view text, size_t at) {
  return std::stoi(std::string(text.substr(at, 2)), nullptr, 16);
}

inline Assembled AssembleSource(const crossasm::Family& family, std::string_view source,
                                crossasm::Options options = {}) {
  crossasm::AssemblyResult result =
      crossasm::Assemble(family, {{"test.asm", std::string(source)}}, options);
  Assembled assembled{result.Output, result.Records, result.Errors, {}, {}};
  std::istringstream lines(result.Records);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("S1", 0) != 0) continue;
    int count = HexByte(line, 2) - 3;
    int address = HexByte(line, 4) * 256 + HexByte(line, 6);
    for (int i = 0; i < count; ++i) {
      auto byte = static_cast<uint8_t>(HexByte(line, 8 + 2 * i));
      assembled.Image[address + i] = byte;
      assembled.Bytes.push_back(byte);
    }
  }
  return assembled;
}

// Lines around the tested one: symbols known before it, and symbols it uses
// before they are defined (put at $2000 and above, out of the tested bytes).
struct Context {
  std::string_view Before;
  std::string_view After;
  int Origin = 0x1000;  // where the tested line goes (the 6804's addresses have 12 bits)
};

// One instruction line assembled at the context's origin.
inline Assembled AssembleLine(const crossasm::Family& family, std::string_view line,
                              Context context = {}) {
  std::string source = std::string(context.Before) + " org " + std::to_string(context.Origin) +
                       "\n" + std::string(line) + "\n" + std::string(context.After);
  return AssembleSource(family, source);
}

// The bytes loaded from address on while the addresses follow (below $2000,
// where a test's context may put its own labels).
inline std::vector<uint8_t> BytesAt(const Assembled& assembled, int address) {
  std::vector<uint8_t> bytes;
  for (auto at = assembled.Image.find(address); at != assembled.Image.end() && at->first == address &&
                                                address < 0x2000;
       ++at, ++address)
    bytes.push_back(at->second);
  return bytes;
}

struct EncodingCase {
  std::string_view Line;         // one source line, blank-started for an instruction
  std::vector<uint8_t> Bytes;    // what the processor's manual gives for it
  std::string_view Warning = {}; // a warning it must give, once (others are not checked)
};

inline size_t Occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Each line must assemble without error into exactly its bytes, and give
// its warning once.
inline void ExpectEncodings(const crossasm::Family& family, const std::vector<EncodingCase>& cases,
                            Context context = {}) {
  for (const EncodingCase& test : cases) {
    Assembled assembled = AssembleLine(family, test.Line, context);
    EXPECT_EQ(assembled.Errors, 0) << test.Line << "\n" << assembled.Output;
    EXPECT_EQ(BytesAt(assembled, context.Origin), test.Bytes) << test.Line;
    if (!test.Warning.empty()) {
      EXPECT_EQ(Occurrences(assembled.Output, "Warning --- " + std::string(test.Warning) + "\n"), 1)
          << test.Line << "\n" << assembled.Output;
    }
  }
}

}  // namespace crossasm_test
