// korvanel_alloc_bench: heap allocations per pass, counted in-process. The
// whole program runs on the headless backend in a scratch directory from a
// script: warm-up passes, a count, N passes, a count, then "7". Each pass is
// its own script step, so every pass waits for its key as on a terminal.
// Prints "main_pass=<allocations per main-menu pass>" and
// "dialog_pass=<allocations per pass through the work file dialog>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/alloc_count.h"
#include "platform/headless.h"
#include "shell/main_menu.h"

namespace {

uint64_t Before = 0, After = 0;

// Allocations per pass over passes, each pass being the key steps in keys.
double PerPass(const std::vector<std::string>& keys, int passes) {
  HeadlessBackend backend;
  constexpr int WarmUp = 10;
  for (int i = 0; i < WarmUp; ++i)
    for (const std::string& k : keys) backend.Keys(k);
  backend.Then([] { Before = AllocationCount(); });
  for (int i = 0; i < passes; ++i)
    for (const std::string& k : keys) backend.Keys(k);
  backend.Then([] { After = AllocationCount(); });
  backend.Keys("7");
  CountingAllocations = true;
  int code = RunKorvanel(backend);
  CountingAllocations = false;
  if (code != 0 || After < Before) {
    std::fprintf(stderr, "korvanel_alloc_bench: the run ended with code %d\n", code);
    std::exit(1);
  }
  return static_cast<double>(After - Before) / passes;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (!AllocationHooksWork()) {
    std::fprintf(stderr, "korvanel_alloc_bench: the allocation hooks count nothing\n");
    return 1;
  }
  char pattern[] = "/tmp/korvanel-alloc-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::filesystem::path dir = pattern;
  std::ofstream(dir / "CONFIG.CFG", std::ios::binary) << "/bin/true\r\nAS11\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\nHP\r\n";
  setenv("KORVANEL_LPT1", (dir / "printer.out").c_str(), 1);
  setenv("KORVANEL_COM1", "/dev/null", 1);
  if (chdir(pattern) != 0) return 1;
  double mainPass = PerPass({"x"}, passes);
  double dialogPass = PerPass({"4", "A", "\r"}, passes);
  std::printf("main_pass=%.3f\ndialog_pass=%.3f\n", mainPass, dialogPass);
  std::filesystem::remove_all(dir);
  return 0;
}
