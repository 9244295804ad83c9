// A spooler command that refuses or fails a job stops the program with error
// 160 as soon as the failure is known (while the main menu idles, or at the
// end instead of a clean exit), and its own words follow the report on the
// restored terminal; what it took stays taken. A command that never ends
// neither holds up the idle menu nor outlives the program. A signal that ends
// the program hands the open job over first.
#include <gtest/gtest.h>

#include <dirent.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

// A listing that fits in a pipe, so the print itself always succeeds.
const std::vector<std::string> ShortListing = {"0001 0000 86 01        ldaa #1", "0002 0002 39            rts"};

// The settings, and an assembler that prints ShortListing as its listing.
void WriteListingWork(ScratchDirectory& directory) {
  ASSERT_FALSE(directory.Path.empty());
  directory.Write("CONFIG.CFG", StandardSettings());
  directory.Write("listing.txt", Joined(ShortListing, "\n"));
  directory.WriteScript("AS11", "exec cat listing.txt\n");
}

struct RefusalCase {
  const char* Name;
  const char* Spooler;   // the body of the spooler script; it gets the scratch directory as $1
  const char* Words;     // what must follow the error line ("" when nothing)
  bool TypeQuit;         // "7" right after the print: the failure comes at the end
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.Name; }

class RefusedJob : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedJob, StopsWithError160AndTheSpoolersWords) {
  const RefusalCase& c = GetParam();
  ScratchDirectory directory;
  ASSERT_NO_FATAL_FAILURE(WriteListingWork(directory));
  directory.WriteScript("spooler", c.Spooler);
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {"KORVANEL_LPT1=|" + directory.File("spooler") + " " + directory.Path}}))
      << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  program.Type(c.TypeQuit ? "57" : "5");  // "7" is read once the print is over
  EXPECT_EQ(program.WaitForExit(30000), 160) << "the failure must stop the program without a key";
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
  std::string shown = program.Visible();
  size_t report = shown.find("Runtime error 160 at ");
  ASSERT_NE(report, std::string::npos) << "no run-time error report";
  EXPECT_NE(shown.find(c.Words, report), std::string::npos) << "the spooler's words do not follow the report";
  if (directory.Exists("taken")) {
    EXPECT_EQ(directory.Read("taken"), EpsonPrint(ShortListing)) << "what was sent is not what it took";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spoolers, RefusedJob,
    ::testing::Values(
        RefusalCase{"NoDestinationRefusesWithoutReading", "echo 'lp: Error - No default destination.' >&2\nexit 1\n",
                    "lp: Error - No default destination.", false},
        RefusalCase{"FailingSilently", "exit 1\n", "code de sortie 1", false},
        RefusalCase{"FailingOnceTheJobIsWhole", "cat > \"$1/taken\"\necho 'imprimante: bourrage papier' >&2\nexit 2\n",
                    "imprimante: bourrage papier", false},
        RefusalCase{"FailingAfterTheLastKey",
                    "cat > \"$1/taken\"\nsleep 1\nprintf '\\033[31mqueue full\\033[0m\\n' >&2\nexit 3\n", "[31mqueue full",
                    true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.Name; });

// A signal that ends the program (not a break) hands the open job over first,
// as the exit does: the spooler has finished it by the time the program is gone.
TEST(EndingSignalWithAJob, HandsTheJobOverBeforeTheProgramEnds) {
  ScratchDirectory directory;
  ASSERT_NO_FATAL_FAILURE(WriteListingWork(directory));
  // Takes the job, then needs a moment before it is done with it.
  directory.WriteScript("spooler", "cat > \"$1/taking\"\nsleep 1\nmv \"$1/taking\" \"$1/taken\"\n");
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {"KORVANEL_LPT1=|" + directory.File("spooler") + " " + directory.Path}}))
      << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  program.Type("5");
  std::string job = EpsonPrint(ShortListing);
  ASSERT_TRUE(Eventually([&] { return directory.Exists("taking") && directory.Read("taking") == job; }, 10000))
      << "the listing did not reach the spooler";
  ASSERT_EQ(kill(program.Pid, SIGUSR1), 0);  // well within the idle time after which a job is handed over
  EXPECT_EQ(program.WaitForExit(15000), 1000 + SIGUSR1) << "not ended by the signal itself";
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
  EXPECT_TRUE(directory.Exists("taken")) << "the program ended before its job was handed over and done";
  if (directory.Exists("taken")) {
    EXPECT_EQ(directory.Read("taken"), job);
  }
}

// The processes whose command line holds marker (the test is their subreaper once orphaned).
std::vector<pid_t> ProcessesNaming(const std::string& marker) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(marker) != std::string::npos && !ProcessGone(pid)) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// Kills what a failing case leaves behind, so that no command outlives the test.
struct KillNaming {
  std::string Marker;
  ~KillNaming() {
    for (pid_t pid : ProcessesNaming(Marker)) KillIfRunning(pid);
  }
};

TEST(HangingSpooler, NeitherHoldsUpTheIdleMenuNorOutlivesTheProgram) {
  ScratchDirectory directory;
  ASSERT_NO_FATAL_FAILURE(WriteListingWork(directory));
  // No shell: "cat", ">", "/dev/full" and the marker are cat's arguments, so it copies /dev/full's zeros for ever.
  std::string marker = directory.File("marker");
  KillNaming leftovers{marker};
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({directory.Path, {"KORVANEL_LPT1=|cat > /dev/full " + marker}})) << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  for (size_t job = 1; job <= 2; ++job) {  // the second hand-over once waited for the first command
    program.Type("5");
    ASSERT_TRUE(Eventually([&] { return ProcessesNaming(marker).size() == job; }, 10000)) << "no job started";
    SleepMs(3500);  // the channel idle past the hand-over time
  }
  EXPECT_EQ(ProcessesNaming(marker).size(), 2u) << "both jobs' commands still run";
  size_t mark = program.Mark();
  auto typed = Clock::now();
  program.Type("4");
  ASSERT_TRUE(program.WaitForText("Quelle est le nom", 10000, mark)) << "the work file dialog did not open";
  EXPECT_LT(Clock::now() - typed, std::chrono::milliseconds(2500)) << "the idle menu waited for an earlier job";
  program.Type("\r7");  // the dialog ends on Enter only
  EXPECT_EQ(program.WaitForExit(30000), 160) << "a job that never finished is a failed job";
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
  EXPECT_NE(program.Visible().find("travail non fini"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return ProcessesNaming(marker).empty(); }, 5000)) << "a job's command outlived the program";
}

}  // namespace
}  // namespace faults
