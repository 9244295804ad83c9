// A Ctrl-C typed while the assembler runs stops it as a shell would (the
// terminal's interrupt character, then SIGTERM and SIGKILL for one that
// ignores them); the workbench stays, says meanwhile that the assembler runs
// and how to stop it, and shows what was captured until then, with a line
// that says the assembly was stopped.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

struct HungAssemblerCase {
  const char* Name;
  const char* Traps;     // the shell's trap line
  const char* Captured;  // what the error window then shows
};

void PrintTo(const HungAssemblerCase& c, std::ostream* out) { *out << c.Name; }

class HungAssembler : public ::testing::TestWithParam<HungAssemblerCase> {};

TEST_P(HungAssembler, StopsOnCtrlCAndTheWorkbenchStays) {
  const HungAssemblerCase& c = GetParam();
  ScratchDirectory directory;
  ASSERT_FALSE(directory.Path.empty());
  directory.Write("CONFIG.CFG", StandardSettings());
  // It sleeps in the foreground of its shell, so only a signal to its whole group ends it at once.
  directory.WriteScript("AS11", std::string("echo $$ > pid.txt\necho assembling\n") + c.Traps +
                                    "\nwhile :; do sleep 60; done\n");
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {}})) << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  program.Type("2");
  ASSERT_TRUE(program.WaitForText("Assemblage en cours... Ctrl-C pour l'arreter", 10000)) << "no running notice";
  pid_t assembler = PidInFile(directory, "pid.txt");
  program.Type("\x03");
  ASSERT_TRUE(program.WaitForText("Liste des erreurs", 10000)) << "the assembler was not stopped";
  EXPECT_TRUE(program.WaitForText(c.Captured, 5000)) << "what was captured is not shown";
  EXPECT_TRUE(program.WaitForText("Non assemble: AS11 Arrete par Ctrl-C!", 5000)) << "the stop is not said";
  EXPECT_TRUE(Eventually([&] { return ProcessGone(assembler); }, 5000));
  program.Type("x");
  program.Type("7");
  EXPECT_EQ(program.WaitForExit(10000), 0);
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
  KillIfRunning(assembler);
}

INSTANTIATE_TEST_SUITE_P(
    Assemblers, HungAssembler,
    ::testing::Values(HungAssemblerCase{"EndingOnInterrupt", "trap 'echo interrupted; exit 130' INT", "interrupted"},
                      HungAssemblerCase{"IgnoringInterruptAndTerm", "trap '' INT TERM", "assembling"}),
    [](const ::testing::TestParamInfo<HungAssemblerCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace faults
