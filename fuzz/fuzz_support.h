// What the fuzz targets share: a scratch directory that is the program's
// current directory (so drive C: mounts on it), whole-file read and write,
// a small deterministic generator that turns input bytes into choices, and
// FuzzCheck, which reports a broken property and aborts so libFuzzer keeps
// the input as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#define FuzzCheck(condition, ...)                                                   \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                            \
      std::fprintf(stderr, "\n");                                                   \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// Creates a fresh directory under the host's temporary folder, makes it the
// current directory and removes it when the fuzzer ends.
inline const std::string& FuzzScratchDirectory() {
  static char removeAtExit[4096];  // plain storage: still there when the exit handler runs
  static std::string directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    std::snprintf(removeAtExit, sizeof removeAtExit, "%s", pattern.c_str());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return pattern;
  }();
  return directory;
}

inline void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where two byte strings first differ (the shorter one's length when one is a prefix).
inline size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// xorshift32 seeded from input bytes: the same input always makes the same choices.
struct FuzzChoices {
  uint32_t State;
  explicit FuzzChoices(uint32_t seed) : State(seed * 2654435761u + 1) {}
  uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
  }
  int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint32_t>(high - low + 1)); }
};

inline uint32_t SeedFrom(const uint8_t* data, size_t size) {
  uint32_t seed = 0;
  for (size_t i = 0; i < 4 && i < size; ++i) seed = (seed << 8) | data[i];
  return seed;
}
