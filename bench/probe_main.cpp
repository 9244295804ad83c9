// korvanel_probe: the workbench exactly as korvanel runs it (terminal backend,
// same library), with two instruments for the harness: every heap allocation
// is counted, and every byte the system hands to WriteChar from outside the
// console (the terminal's received bytes among them) is checked against the
// burst's numbered lines. At the end it writes what it found to the file named
// by KORVANEL_PROBE_OUT as "name=value" lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/alloc_count.h"
#include "bench/burst_lines.h"
#include "platform/terminal_backend.h"
#include "shell/main_menu.h"

extern "C" void __real__Z9WriteCharh(uint8_t byte);

namespace {

// What the burst check saw: lines arrive whole, numbered one after the other.
struct BurstCheck {
  char Line[256];          // the line being received
  int Length = 0;          // bytes in Line
  long NextNumber = 0;     // the number the next intact line must carry
  long IntactLines = 0;    // lines that arrived whole and in order
  long BadLines = 0;       // numbered lines that were cut, changed, missing or out of order
  long IntactBytes = 0;    // bytes of the intact lines, line ends included
  uint64_t WriteChars = 0; // bytes handed to WriteChar in all
};

BurstCheck Check;

bool LooksNumbered(const char* line, int length) {
  if (length < 8) return false;
  for (int i = 0; i < 7; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return line[7] == ' ';
}

void EndOfLine() {
  const char* line = Check.Line;
  int length = Check.Length;
  if (length > 0 && line[length - 1] == '\r') --length;
  // Before the burst the screen's own texts went through here with no line end:
  // the first line is taken from its last characters.
  if (Check.IntactLines == 0 && Check.BadLines == 0 && length > BurstLineChars) {
    line += length - BurstLineChars;
    length = BurstLineChars;
  }
  if (!LooksNumbered(line, length)) return;  // not part of the burst (a menu, an echo)
  char expected[BurstLineChars + 1];
  FillBurstLine(Check.NextNumber, expected);
  if (length == BurstLineChars && std::memcmp(line, expected, BurstLineChars) == 0) {
    ++Check.IntactLines;
    Check.IntactBytes += BurstLineBytes;
    ++Check.NextNumber;
  } else {
    ++Check.BadLines;
    long number = std::atol(line);  // resynchronise on the line that came
    Check.NextNumber = number + 1;
  }
}

void WriteReport() {
  const char* path = std::getenv("KORVANEL_PROBE_OUT");
  if (path == nullptr) return;
  uint64_t allocations = AllocationCount();  // before the check of the hooks adds its own
  bool hooks = AllocationHooksWork();
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  bool marker = Check.Length == static_cast<int>(std::strlen(BurstMarker)) &&
                std::memcmp(Check.Line, BurstMarker, Check.Length) == 0;
  std::fprintf(out, "hooks=%d\nallocations=%llu\nwritechars=%llu\nintact_lines=%ld\nbad_lines=%ld\nintact_bytes=%ld\nmarker=%d\n",
               hooks ? 1 : 0, static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(Check.WriteChars),
               Check.IntactLines, Check.BadLines, Check.IntactBytes + (marker ? Check.Length : 0), marker ? 1 : 0);
  std::fclose(out);
}

}  // namespace

extern "C" void __wrap__Z9WriteCharh(uint8_t byte) {
  ++Check.WriteChars;
  if (byte == '\n') {
    EndOfLine();
    Check.Length = 0;
  } else {
    if (Check.Length == static_cast<int>(sizeof Check.Line)) {  // keep the latest half
      std::memmove(Check.Line, Check.Line + sizeof Check.Line / 2, sizeof Check.Line / 2);
      Check.Length = sizeof Check.Line / 2;
    }
    Check.Line[Check.Length++] = static_cast<char>(byte);
  }
  __real__Z9WriteCharh(byte);
}

int main() {
  CountingAllocations = true;
  TerminalBackend backend;
  int code = RunKorvanel(backend);
  CountingAllocations = false;
  WriteReport();
  return code;
}
