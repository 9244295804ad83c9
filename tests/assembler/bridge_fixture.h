// A working directory per test for the assembler bridge: it is drive C:,
// holds a CONFIG.CFG naming the fake assembler FAKEAS (tools/fake/fakeas,
// linked in as "fakeas") and a printer file for LPT1. The fake prints what
// Output() gave it and records its arguments, one per line, in args.txt.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "shell/main_menu.h"
#include "tests/platform/file_access.h"
#include "tests/support/process.h"

class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_symlink(FakeProgram("fakeas"), Root / "fakeas");
    Config("fakeed", "FAKEAS", "HP");
    setenv("FAKEAS_ARGS", Args().c_str(), 1);
    setenv("KORVANEL_LPT1", Printed().c_str(), 1);
    unsetenv("FAKEAS_OUTPUT");
    unsetenv("FAKEAS_SLEEP");
  }
  void TearDown() override {
    for (const char* name : {"FAKEAS_ARGS", "FAKEAS_OUTPUT", "FAKEAS_SLEEP", "KORVANEL_LPT1"}) unsetenv(name);
  }

  std::string Args() const { return Root / "args.txt"; }
  std::string Printed() const { return Root / "printer.out"; }

  void Config(const std::string& editor, const std::string& assembler, const std::string& printerCode) {
    WriteHostFile(Root / "CONFIG.CFG",
                  editor + "\r\n" + assembler + "\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\n" + printerCode + "\r\n");
  }

  // What the fake assembler writes to its standard output.
  void Output(const std::string& bytes) {
    WriteHostFile(Root / "output.bin", bytes);
    setenv("FAKEAS_OUTPUT", (Root / "output.bin").c_str(), 1);
  }

  // The keys that make "PROG" the work file from the main menu.
  static HeadlessBackend& NameWorkFile(HeadlessBackend& backend) { return backend.Keys("4PROG").Keys({13}); }

  std::vector<std::string> RecordedArguments() const { return ReadHostLines(Args()); }

  ScratchDir Root;
  InsideDirectory Inside{Root.Path};
};

// n lines "<stem>1" .. "<stem>n", each ended as a host program ends it.
inline std::string NumberedLines(const std::string& stem, int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += stem + std::to_string(i) + "\n";
  return text;
}
