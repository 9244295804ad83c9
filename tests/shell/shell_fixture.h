// A fresh working directory per test, with the CONFIG.CFG the test writes,
// made the current directory so the program mounts it as drive C:, and the
// screen read back as UTF-8 rows the way a terminal would show it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/headless.h"
#include "platform/keys.h"
#include "shell/main_menu.h"
#include "tests/support/scratch.h"

class ShellTest : public testing::Test {
 protected:
  void WriteConfig(const std::string& content) { WriteHostFile(Directory / "CONFIG.CFG", content); }

  ScratchDir Scratch;
  const std::filesystem::path& Directory = Scratch.Path;
  InsideDirectory Inside{Directory};
};

inline void AppendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// One absolute screen row (or part of it) as UTF-8 text.
inline std::string ScreenRowUtf8(int row, int fromColumn = 1, int toColumn = 80) {
  std::string out;
  for (int c = fromColumn; c <= toColumn; ++c) AppendUtf8(out, Cp437ToUnicode(CellChar(c, row)));
  return out;
}

using ScreenRows = std::array<std::string, 25>;

inline ScreenRows CaptureScreen() {
  ScreenRows rows;
  for (int r = 1; r <= 25; ++r) rows[r - 1] = ScreenRowUtf8(r);
  return rows;
}
