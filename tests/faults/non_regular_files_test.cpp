// Files in the work directory that are no plain files: CONFIG.CFG as a FIFO,
// a device or a link to one is refused with error 5 at once (no open waits,
// nothing reads for ever), an endless CONFIG.CFG still lets a signal end the
// program, and a capture file left as a link is replaced by a plain file in
// the work directory. Each way out gives the terminal back as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Directory.Path.empty()); }
  ScratchDirectory Directory;
};

TEST_F(SpecialFiles, AConfigurationThatIsNoPlainFileStopsWithError5) {
  struct Case {
    const char* Why;
    void (*Make)(const std::string& config, const std::string& directory);
  } cases[] = {
      {"a FIFO", [](const std::string& config, const std::string&) { mkfifo(config.c_str(), 0644); }},
      {"a link to a FIFO",
       [](const std::string& config, const std::string& directory) {
         mkfifo((directory + "/settings.fifo").c_str(), 0644);
         std::filesystem::create_symlink(directory + "/settings.fifo", config);
       }},
      {"a link to /dev/zero", [](const std::string& config, const std::string&) {
         std::filesystem::create_symlink("/dev/zero", config);
       }},
      {"a link to /dev/null", [](const std::string& config, const std::string&) {
         std::filesystem::create_symlink("/dev/null", config);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    ScratchDirectory directory;
    c.Make(directory.File("CONFIG.CFG"), directory.Path);
    KorvanelOnPty program;
    ASSERT_TRUE(program.Start({directory.Path, {}})) << program.Problem;
    EXPECT_EQ(program.WaitForExit(10000), 5);
    EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
    EXPECT_NE(program.Visible().find("Runtime error 005 at "), std::string::npos);
  }
}

TEST_F(SpecialFiles, ASignalEndsTheReadingOfAnEndlessConfiguration) {
  int fd = open(Directory.File("CONFIG.CFG").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(64) << 30), 0);  // 64 GiB without a line end: hours of reading
  close(fd);
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({Directory.Path, {}})) << program.Problem;
  std::string config = Directory.File("CONFIG.CFG");
  // Once CONFIG.CFG is open, the program is reading it (its handlers are in place).
  bool reading = Eventually([&] {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(program.Pid) + "/fd", ignored))
      if (std::filesystem::read_symlink(entry.path(), ignored) == config) return true;
    return false;
  }, 10000);
  ASSERT_TRUE(reading) << "the program never opened CONFIG.CFG";
  kill(program.Pid, SIGTERM);
  EXPECT_EQ(program.WaitForExit(10000), 255);
  EXPECT_EQ(program.SettingsNow(), program.SettingsBefore);
}

TEST_F(SpecialFiles, ACaptureFileLeftAsALinkIsReplacedInTheWorkDirectory) {
  ScratchDirectory outside;
  outside.Write("held.txt", "another program's file\n");
  Directory.Write("CONFIG.CFG", StandardSettings());
  Directory.WriteScript("AS11", "echo '12: Unrecognized Mnemonic'\n");
  std::filesystem::create_symlink(outside.File("made-by-korvanel"), Directory.File("ERROR.LST"));
  std::filesystem::create_symlink(outside.File("held.txt"), Directory.File("LISTING.LST"));
  KorvanelOnPty program;
  ASSERT_TRUE(program.Start({Directory.Path, {}})) << program.Problem;
  ASSERT_TRUE(program.WaitForText("choix:", 10000)) << "no main menu";
  size_t mark = program.Mark();
  program.Type("2");
  ASSERT_TRUE(program.WaitForText("Unrecognized Mnemonic", 10000, mark)) << "no message window";
  program.Type(" ");
  mark = program.Mark();
  program.Type("5");
  ASSERT_TRUE(program.WaitForText("choix:", 10000, mark)) << "no main menu after the listing";
  program.Type("7");
  EXPECT_EQ(program.WaitForExit(10000), 0);
  for (const char* name : {"ERROR.LST", "LISTING.LST"}) {
    struct stat st;
    ASSERT_EQ(lstat(Directory.File(name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is still a link";
    EXPECT_EQ(Directory.Read(name), "12: Unrecognized Mnemonic\r\n") << name;
  }
  EXPECT_FALSE(outside.Exists("made-by-korvanel")) << "a file was created outside the work directory";
  EXPECT_EQ(outside.Read("held.txt"), "another program's file\n");
}

}  // namespace
}  // namespace faults
