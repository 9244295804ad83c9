// A child program that prints the input bytes 1 to 16 times over (cat of a
// file), run with a hook in vector 10h, inside RunProgramEntry on a headless
// backend. Either straight through RunProgram with a hook of this target's
// own, or as the assembler through RunAssembler into C:\ERROR.LST, where
// more than 40000 bytes make the capture buffer go to disk from inside the
// hook. Property: what the hook sees (or the capture file holds) is the
// output with every LF that does not follow a CR turned into CR LF; nothing
// else added, dropped or reordered.
#include <sys/stat.h>

#include <string>

#include "assembler/tools.h"
#include "fuzz/fuzz_support.h"
#include "platform/headless.h"
#include "platform/interrupts.h"
#include "platform/program.h"
#include "platform/programs.h"
#include "settings/settings.h"

namespace {

std::string Seen;                    // teletype bytes the hook received
InterruptHandler BeforeHook = nullptr;  // what stood in vector 10h

void RecordingHook(Registers& registers) {
  if (registers.AH() == 0x0E)
    Seen += static_cast<char>(registers.AL());
  else
    CallPreviousHandler(BeforeHook, registers);
}

Text<126> CatTail;  // "IN.BIN" as many times as the input asks

void CatThroughHook() {
  BeforeHook = GetInterruptVector(0x10);
  SetInterruptVector(0x10, RecordingHook);
  RunProgram("/bin/cat", CatTail);
  SetInterruptVector(0x10, BeforeHook);
}

void CatAsAssembler() {
  Assign(Settings.AssemblerName, "CATASM");
  Assign(WorkDir, "C:");
  Assign(WorkFileName, "IN");
  RunAssembler("\\ERROR.LST", ".ASM");
}

std::string AsTeletypeSees(const std::string& output) {
  std::string expected;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) expected += '\r';
    expected += output[i];
  }
  return expected;
}

void PrepareAssembler(const std::string& directory) {
  static bool done = false;
  if (done) return;
  std::string script = directory + "/CATASM";
  const char text[] = "#!/bin/sh\nn=$(cat COUNT)\nwhile [ \"$n\" -gt 0 ]; do cat \"$1\"; n=$((n-1)); done\n";
  WriteWholeFile(script, reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
  chmod(script.c_str(), 0755);
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = FuzzScratchDirectory();
  if (size < 1) return 0;
  bool asAssembler = data[0] & 1;
  int copies = 1 + (data[0] >> 1) % 16;
  const uint8_t* content = data + 1;
  size_t length = size - 1;
  std::string output;
  for (int i = 0; i < copies; ++i) output.append(reinterpret_cast<const char*>(content), length);
  std::string expected = AsTeletypeSees(output);
  HeadlessBackend backend;
  if (asAssembler) {
    PrepareAssembler(directory);
    WriteWholeFile(directory + "/IN.ASM", content, length);
    std::string count = std::to_string(copies);
    WriteWholeFile(directory + "/COUNT", reinterpret_cast<const uint8_t*>(count.data()), count.size());
    int code = RunProgramEntry(backend, CatAsAssembler);
    FuzzCheck(code == 0, "the capture run ended with code %d", code);
    std::string captured = ReadWholeFile(directory + "/ERROR.LST");
    FuzzCheck(captured == expected, "ERROR.LST holds %zu bytes, expected %zu; first difference at %zu",
              captured.size(), expected.size(), FirstDifference(captured, expected));
  } else {
    WriteWholeFile(directory + "/IN.BIN", content, length);
    Clear(CatTail);
    for (int i = 0; i < copies; ++i) Append(CatTail, i == 0 ? "IN.BIN" : " IN.BIN");
    Seen.clear();
    int code = RunProgramEntry(backend, CatThroughHook);
    FuzzCheck(code == 0, "the run ended with code %d", code);
    FuzzCheck(Seen == expected, "the hook saw %zu bytes, expected %zu; first difference at %zu", Seen.size(),
              expected.size(), FirstDifference(Seen, expected));
  }
  return 0;
}
