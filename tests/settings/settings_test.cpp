// CONFIG.CFG read into the nine settings and the derived globals, written
// back line for line, the run-time errors of a file that is not there or
// cannot be opened, and saves that fail or cannot replace the file: the old
// file stays whole, nothing is left beside it, the file stays the file it was.
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/headless.h"
#include "platform/program.h"
#include "tests/platform/file_access.h"

namespace {

using Values = std::array<std::string, 9>;

Values CurrentValues() {
  Values v{std::string(Settings.EditorPath.View()), std::string(Settings.AssemblerName.View())};
  for (int i = 0; i < 6; ++i) v[2 + i] = std::string((Settings.*SerialFields[i]).View());
  v[8] = std::string(Settings.PrinterCode.View());
  return v;
}

void SetValues(const Values& v) {
  Assign(Settings.EditorPath, std::string_view(v[0]));
  Assign(Settings.AssemblerName, std::string_view(v[1]));
  for (int i = 0; i < 6; ++i) Assign(Settings.*SerialFields[i], std::string_view(v[2 + i]));
  Assign(Settings.PrinterCode, std::string_view(v[8]));
}

std::string Lines(const Values& v, const char* end = "\r\n") {
  std::string bytes;
  for (const std::string& value : v) bytes += value + end;
  return bytes;
}

// Runs a load or save; returns the exit code it stopped with, or 0.
int StopCodeOf(void (*step)()) {
  try {
    step();
  } catch (const ProgramStop& stop) {
    return stop.Code;
  }
  return 0;
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    MountDriveC(Root.Path.c_str());
    SetValues(Values{"old", "old", "old", "old", "old", "old", "old", "old", "old"});
  }
  std::string Config() const { return Root / "CONFIG.CFG"; }
  ScratchDir Root;
};

const Values Typical{"C:\\EDIT.EXE", "AS11", "1", "9600", "N", "8", "1", "O", "HP"};

TEST_F(SettingsFile, LoadTakesEachLineAsTheRulesSay) {
  std::string line100(100, 'e');
  std::string long1(100000, 'a'), long2(100000, 'b');
  struct Case {
    const char* Why;
    std::string Bytes;
    Values Expected;
  } cases[] = {
      {"nine CR LF lines", Lines(Typical), Typical},
      {"CR alone ends lines", Lines(Typical, "\r"), Typical},
      {"no CR after the last line", Lines(Typical).substr(0, Lines(Typical).size() - 2), Typical},
      {"values kept as they are", Lines({" vi ", "as11", "1 ", "96OO", "e", "", "x", "o", "hp"}),
       {" vi ", "as11", "1 ", "96OO", "e", "", "x", "o", "hp"}},
      {"lines after the ninth are never read", Lines(Typical) + "TENTH\r\n", Typical},
      {"three lines", "ED\r\nAS0\r\n2\r\n", {"ED", "AS0", "2", "", "", "", "", "", ""}},
      {"empty file", "", {}},
      {"100-character first line", line100 + "\r\nAS9\r\n", {line100.substr(0, 80), "AS9", "", "", "", "", "", "", ""}},
      {"0x1A inside line 5", "E\r\nA\r\n1\r\n300\r\nO\x1A" "X\r\n7\r\n2\r\nN\r\nEP\r\n",
       {"E", "A", "1", "300", "O", "", "", "", ""}},
      {"LF alone ends no line", "vi\nAS11\n1\n9600\n",
       {"vi\nAS11\n1\n9600\n", "", "", "", "", "", "", "", ""}},
      {"NUL and binary bytes", std::string("\0\xFF\r\n\x01\n\x7F\r\n", 8),
       {std::string("\0\xFF", 2), "\x01\n\x7F", "", "", "", "", "", "", ""}},
      {"100 000-character lines", long1 + "\r\n" + long2 + "\r\n" + long1,
       {long1.substr(0, 80), long2.substr(0, 255), long1.substr(0, 255), "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    WriteHostFile(Config(), c.Bytes);
    Assign(WorkFileName, "PROG");
    EXPECT_EQ(StopCodeOf(LoadSettings), 0) << c.Why;
    EXPECT_EQ(CurrentValues(), c.Expected) << c.Why;
    EXPECT_EQ(WorkDir.View(), "C:") << c.Why;
    EXPECT_EQ(WorkFileName.Length, 0) << c.Why;
  }
}

TEST_F(SettingsFile, ATenMegabyteFileLoadsItsFirstNineLines) {
  std::string bytes;
  bytes.reserve(10 * 1024 * 1024 + 16);
  uint32_t seed = 12345;
  while (bytes.size() < 10 * 1024 * 1024) {  // binary bytes, a CR now and then, never 0x1A
    seed = seed * 1103515245 + 12345;
    uint8_t byte = static_cast<uint8_t>(seed >> 16);
    bytes += static_cast<char>(byte == 0x1A ? 0x1B : byte);
  }
  WriteHostFile(Config(), bytes);
  Values expected;
  size_t at = 0;
  for (int line = 0; line < 9; ++line) {
    size_t end = bytes.find('\r', at);
    std::string whole = bytes.substr(at, end - at);
    expected[line] = whole.substr(0, line == 0 ? 80 : 255);
    at = end + 1 + (bytes[end + 1] == '\n' ? 1 : 0);
  }
  EXPECT_EQ(StopCodeOf(LoadSettings), 0);
  EXPECT_EQ(CurrentValues(), expected);
}

TEST_F(SettingsFile, PortOffsetFollowsOnlyExactlyOneOrTwo) {
  struct Case {
    const char* Port;
    uint16_t Before, After;
  } cases[] = {{"1", 0, 0x100}, {"2", 0x100, 0}, {"1 ", 0, 0}, {" 2", 0x100, 0x100},
               {"3", 0, 0},     {"", 0x100, 0x100}, {"01", 0, 0}, {"2\n", 0x100, 0x100}};
  for (const Case& c : cases) {
    WriteHostFile(Config(), std::string("E\r\nA\r\n") + c.Port + "\r\n");
    PortOffset = c.Before;
    EXPECT_EQ(StopCodeOf(LoadSettings), 0);
    EXPECT_EQ(PortOffset, c.After) << '"' << c.Port << '"';
  }
  WriteHostFile(Config(), "");
  PortOffset = 0;
  EXPECT_EQ(StopCodeOf(LoadSettings), 0);
  EXPECT_EQ(PortOffset, 0);
}

TEST_F(SettingsFile, SaveWritesNineLinesThatLoadBackTheSame) {
  const Values cases[] = {
      Typical,
      {"", "", "", "", "", "", "", "", ""},
      {std::string(80, 'p'), std::string(255, 'q'), "2", "300", "e", "7", "2", "n", "EP"},
  };
  for (const Values& values : cases) {
    WriteHostFile(Config(), "something longer than what is saved, to be emptied\r\n");
    SetValues(values);
    EXPECT_EQ(StopCodeOf(SaveSettings), 0);
    EXPECT_EQ(ReadHostFile(Config()), Lines(values));  // CR LF after each, nothing after the ninth
    SetValues(Values{"x", "x", "x", "x", "x", "x", "x", "x", "x"});
    EXPECT_EQ(StopCodeOf(LoadSettings), 0);
    EXPECT_EQ(CurrentValues(), values);
  }
}

TEST_F(SettingsFile, SaveFindsTheFileWhateverItsCase) {
  WriteHostFile(Root / "config.cfg", "old\r\n");
  SetValues(Typical);
  EXPECT_EQ(StopCodeOf(SaveSettings), 0);
  EXPECT_EQ(ReadHostFile(Root / "config.cfg"), Lines(Typical));
  EXPECT_FALSE(std::filesystem::exists(Config()));
}

TEST_F(SettingsFile, AFileThatCannotBeUsedStopsWithItsError) {
  struct Case {
    const char* Why;
    std::function<void(const ScratchDir&)> Prepare;
    void (*Step)();
    int Code;
  } cases[] = {
      {"load, no file", [](const ScratchDir&) {}, LoadSettings, ErrFileNotFound},
      {"load, mode 000", [](const ScratchDir& d) { WriteHostFile(d / "CONFIG.CFG", "x\r\n"); chmod((d / "CONFIG.CFG").c_str(), 0); },
       LoadSettings, ErrAccessDenied},
      {"load, a directory", [](const ScratchDir& d) { std::filesystem::create_directory(d / "CONFIG.CFG"); },
       LoadSettings, ErrAccessDenied},
      {"save, read-only file", [](const ScratchDir& d) { WriteHostFile(d / "CONFIG.CFG", "x\r\n"); chmod((d / "CONFIG.CFG").c_str(), 0444); },
       SaveSettings, ErrAccessDenied},
      {"save, a directory", [](const ScratchDir& d) { std::filesystem::create_directory(d / "CONFIG.CFG"); },
       SaveSettings, ErrAccessDenied},
      {"save, directory not writable", [](const ScratchDir& d) { chmod(d.Path.c_str(), 0555); },
       SaveSettings, ErrAccessDenied},
  };
  for (const Case& c : cases) {
    ScratchDir root;
    MountDriveC(root.Path.c_str());
    c.Prepare(root);
    SetValues(Typical);
    PermissionBitsBind asAnyUser;
    EXPECT_EQ(StopCodeOf(c.Step), c.Code) << c.Why;
    EXPECT_EQ(PendingIoError, 0) << c.Why;
  }
}

// What a save left: its exit code, CONFIG.CFG's bytes (through a link), what
// CONFIG.CFG is (link or file, mode, owner, group, links), and every name in
// the directories concerned, each joined into one line.
struct SaveOutcome {
  int Code = -1;
  std::string Bytes, Kind, Names;
};

std::string KindOf(const std::string& path) {
  struct stat link, file;
  if (lstat(path.c_str(), &link) != 0 || stat(path.c_str(), &file) != 0) return "missing";
  return std::string(S_ISLNK(link.st_mode) ? "link to " : "") + std::to_string(file.st_mode & 07777) + " " +
         std::to_string(file.st_uid) + ":" + std::to_string(file.st_gid) + " x" + std::to_string(file.st_nlink);
}

std::string NamesIn(const std::vector<std::string>& directories) {
  std::vector<std::string> names;
  for (const std::string& directory : directories)
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += name + " ";
  return joined;
}

// One case of a save that must keep CONFIG.CFG whole, or write it as the only
// way there is: run in a child (limits, mounts and lowered rights stay there),
// which reports back through a file outside the directories it looks at.
TEST_F(SettingsFile, ASaveKeepsTheOldFileUntilTheNewOneIsWholeOnDisk) {
  const Values oldValues{"/usr/bin/vi", "AS11", "1", "9600", "N", "8", "1", "N", "HP"};
  const std::string oldBytes = Lines(oldValues), newBytes = Lines(Typical);
  enum Where : uint8_t { Plain, SmallFs, ReadOnlyFs };
  // We as we are, bound by permission bits even as root, or another user (uid 65534).
  enum Rights : uint8_t { Unbound, BoundByBits, Nobody };
  struct Case {
    const char* Why;
    Where Fs;
    std::function<void(const std::string& work, const std::string& other)> Prepare;
    rlim_t FileSizeLimit;
    Rights As;  // who saves
    int Code;
    bool Saved;  // CONFIG.CFG holds the new settings (otherwise the old, untouched)
  };
  constexpr int NoOtherUser = 201;
  auto noChange = [](const std::string&, const std::string&) {};
  auto chmodConfig = [](mode_t mode) {
    return [mode](const std::string& work, const std::string&) { chmod((work + "/CONFIG.CFG").c_str(), mode); };
  };
  const Case cases[] = {
      {"a file-size limit of 0", Plain, noChange, 0, Unbound, ErrDiskFull, false},
      {"a full small file system", SmallFs,
       [](const std::string& work, const std::string&) {
         std::ofstream filler(work + "/FILLER", std::ios::binary);
         std::string block(4096, 'f');
         while (filler.write(block.data(), block.size()) && filler.flush()) {}
       },
       RLIM_INFINITY, Unbound, ErrDiskFull, false},
      {"a read-only file", Plain, chmodConfig(0444), RLIM_INFINITY, BoundByBits, ErrAccessDenied, false},
      {"a read-only file system", ReadOnlyFs, noChange, RLIM_INFINITY, Unbound, ErrWriteProtected, false},
      {"a read-only directory: rewritten in place", Plain,
       [](const std::string& work, const std::string&) { chmod(work.c_str(), 0555); }, RLIM_INFINITY, BoundByBits, 0, true},
      {"a read-only directory and file", Plain,
       [](const std::string& work, const std::string&) {
         chmod((work + "/CONFIG.CFG").c_str(), 0444);
         chmod(work.c_str(), 0555);
       },
       RLIM_INFINITY, BoundByBits, ErrAccessDenied, false},
      {"a link: its target rewritten beside it", Plain,
       [](const std::string& work, const std::string& other) {
         std::filesystem::rename(work + "/CONFIG.CFG", other + "/korvanel.cfg");
         std::filesystem::create_symlink(other + "/korvanel.cfg", work + "/CONFIG.CFG");
       },
       RLIM_INFINITY, Unbound, 0, true},
      {"a link and a file-size limit of 0", Plain,
       [](const std::string& work, const std::string& other) {
         std::filesystem::rename(work + "/CONFIG.CFG", other + "/korvanel.cfg");
         std::filesystem::create_symlink(other + "/korvanel.cfg", work + "/CONFIG.CFG");
       },
       0, Unbound, ErrDiskFull, false},
      {"another hard link: rewritten in place", Plain,
       [](const std::string& work, const std::string& other) {
         std::filesystem::create_hard_link(work + "/CONFIG.CFG", other + "/second-name");
       },
       RLIM_INFINITY, Unbound, 0, true},
      {"its own mode, owner and group", Plain,
       [](const std::string& work, const std::string&) {
         chmod((work + "/CONFIG.CFG").c_str(), 0640);
         if (chown((work + "/CONFIG.CFG").c_str(), 4321, 4322) != 0) {}  // only root can; then the mode alone
       },
       RLIM_INFINITY, Unbound, 0, true},
      {"another user's file: rewritten in place, its owner kept", Plain,
       [](const std::string& work, const std::string&) {
         if (chown((work + "/CONFIG.CFG").c_str(), 4321, 4322) != 0) {}
         chmod((work + "/CONFIG.CFG").c_str(), 0666);
         chmod(work.c_str(), 0777);  // the saver may make a copy here, but cannot give it the owner
         chmod(std::filesystem::path(work).parent_path().c_str(), 0777);
       },
       RLIM_INFINITY, Nobody, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    ScratchDir root;
    std::string work = root / "work", other = root / "other", report = root / "report";
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(other);
    auto prepare = [&] {
      WriteHostFile(work + "/CONFIG.CFG", oldBytes);
      c.Prepare(work, other);
    };
    auto save = [&] {
      std::string kindBefore = KindOf(work + "/CONFIG.CFG"), namesBefore = NamesIn({work, other});
      SetValues(Typical);
      signal(SIGXFSZ, SIG_DFL);  // as a shell's ulimit -f leaves it
      rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      const rlim_t unlimited = limit.rlim_cur;
      limit.rlim_cur = c.FileSizeLimit;  // the soft limit only, so it can be lifted for the report
      setrlimit(RLIMIT_FSIZE, &limit);
      int code;
      {
        InsideDirectory inside(work);  // the program mounts it as C:
        std::optional<PermissionBitsBind> asAnyUser;
        if (c.As == BoundByBits) asAnyUser.emplace();
        if (c.As == Nobody && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
          return NoOtherUser;
        HeadlessBackend backend;
        code = RunProgramEntry(backend, [] {
          SaveSettings();
          StopProgram(0);
        });
      }
      limit.rlim_cur = unlimited;
      setrlimit(RLIMIT_FSIZE, &limit);
      std::string kindAfter = KindOf(work + "/CONFIG.CFG"), namesAfter = NamesIn({work, other});
      WriteHostFile(report + ".code", std::to_string(code));
      WriteHostFile(report + ".bytes", ReadHostFile(work + "/CONFIG.CFG"));
      WriteHostFile(report + ".kind", kindAfter == kindBefore ? "same" : kindBefore + " became " + kindAfter);
      WriteHostFile(report + ".names", namesAfter == namesBefore ? "same" : namesBefore + "became " + namesAfter);
      return 0;
    };
    int status = c.Fs == Plain ? InChild([&] { prepare(); return save(); })
                               : InSmallTmpfs(work, prepare, save, c.Fs == ReadOnlyFs);
    if (status == NoPrivateMount || status == NoOtherUser) {
      std::cout << "skipped (no private mount namespace or other user here): " << c.Why << "\n";
      continue;
    }
    ASSERT_EQ(status, 0) << "the child did not finish";
    EXPECT_EQ(ReadHostFile(report + ".code"), std::to_string(c.Code));
    EXPECT_EQ(ReadHostFile(report + ".bytes"), c.Saved ? newBytes : oldBytes);
    EXPECT_EQ(ReadHostFile(report + ".kind"), "same") << "CONFIG.CFG is no longer the file it was";
    EXPECT_EQ(ReadHostFile(report + ".names"), "same") << "a file was left behind or went away";
  }
}

}  // namespace
