// DOS names and text files on the host: name mapping on drive C:, the DOS
// text-file reading and writing rules, and host failures as DOS errors.
#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/program.h"
#include "platform/programs.h"
#include "tests/platform/file_access.h"

namespace {

TextView Of(const std::string& s) { return std::string_view(s); }

using FileOperation = void (*)(TextFile&);

// An operation on a file's name and the DOS error it must leave.
struct FileCase {
  const char* Name;
  FileOperation Operation;
  int Error;
};

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { MountDriveC(Root.Path.c_str()); }
  void TearDown() override { TakeIoResult(); }

  std::string Map(const std::string& dosName, int& error) {
    char host[4096];
    if (!MapDosName(Of(dosName), host, sizeof host, error)) return "<error>";
    std::string path = host;
    std::string root = Root.Path.string();
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
  }

  // Opens name for reading and reads count lines of at most capacity characters.
  std::vector<std::string> ReadLines(const std::string& name, int capacity, int count) {
    TextFile file;
    AssignFile(file, Of(name));
    ResetFile(file);
    std::vector<std::string> lines;
    uint8_t chars[255];
    uint8_t length = 0;
    for (int i = 0; i < count; ++i) {
      ReadLine(file, chars, length, capacity);
      lines.emplace_back(reinterpret_cast<char*>(chars), length);
    }
    CloseFile(file);
    return lines;
  }

  ScratchDir Root;
};

TEST_F(DosFiles, NamesMapOntoTheMountedDirectory) {
  std::filesystem::create_directories(Root / "Sub/Deeper");
  WriteHostFile(Root / "Sub/Config.Cfg", "");
  WriteHostFile(Root / "Plain.txt", "");
  WriteHostFile(Root / "twin", "");
  WriteHostFile(Root / "TWIN", "");
  struct Case {
    const char* DosName;
    const char* Host;  // relative to the mount root, or "<error>"
    int Error;
  } cases[] = {
      {"C:\\SUB\\CONFIG.CFG", "/Sub/Config.Cfg", 0},    // each component found whatever its case
      {"c:\\sub\\config.cfg", "/Sub/Config.Cfg", 0},    // the drive letter in lower case too
      {"\\Sub\\CONFIG.CFG", "/Sub/Config.Cfg", 0},      // rooted without a drive
      {"sub\\deeper", "/Sub/Deeper", 0},                // relative to the current directory, the root
      {"C:SUB\\Config.cfg", "/Sub/Config.Cfg", 0},      // a drive with no backslash after it
      {"C:\\SUB\\NewFile.Txt", "/Sub/NewFile.Txt", 0},  // a new file keeps its spelling
      {"twin", "/twin", 0},                             // an exact match wins over another case
      {"TWIN", "/TWIN", 0},
      {"C:\\", "", 0},
      {"SUB\\..\\PLAIN.TXT", "/Plain.txt", 0},
      {"/etc/hostname", "/etc/hostname", 0},  // a host path is used as it is
      {"caf\x82.asm", "/caf\xC3\xA9.asm", 0},  // a code page 437 letter is UTF-8 on the host
      {"D:\\SUB\\CONFIG.CFG", "<error>", ErrPathNotFound},
      {"a:x", "<error>", ErrPathNotFound},
      {"C:\\MISSING\\FILE.TXT", "<error>", ErrPathNotFound},
      {"PLAIN.TXT\\FILE.TXT", "<error>", ErrPathNotFound},  // a file is no directory
      {"..\\FILE.TXT", "<error>", ErrPathNotFound},          // nothing above the root
      {"C:\\SUB\\..\\..\\FILE.TXT", "<error>", ErrPathNotFound},
  };
  for (const Case& c : cases) {
    int error = -1;
    EXPECT_EQ(Map(c.DosName, error), c.Host) << c.DosName;
    EXPECT_EQ(error, c.Error) << c.DosName;
  }
}

TEST_F(DosFiles, NamesAreCutAt79CharactersOrAtANul) {
  int error = 0;
  std::string longName = "C:\\" + std::string(90, 'A');
  EXPECT_EQ(Map(longName, error), "/" + std::string(76, 'A'));
  std::string withNul("AB\0CD", 5);
  EXPECT_EQ(Map(withNul, error), "/AB");

  TextFile file;
  AssignFile(file, Of(longName));
  EXPECT_EQ(std::string(file.Name), longName.substr(0, 79));
}

TEST_F(DosFiles, LinesEndAtCrOrCrLfAndTheTextAtSubOrTheEnd) {
  struct Case {
    const char* Why;
    std::string Bytes;
    int Capacity;
    std::vector<std::string> Lines;  // then the end of the text
  } cases[] = {
      {"CR LF", "ONE\r\nTWO\r\n", 255, {"ONE", "TWO"}},
      {"CR alone", "ONE\rTWO\r", 255, {"ONE", "TWO"}},
      {"unended last line", "ONE\r\nTWO", 255, {"ONE", "TWO"}},
      {"lone LF is a character", "A\nB\nC\r\nD", 255, {"A\nB\nC", "D"}},
      {"only one LF is skipped after CR", "A\r\n\nB", 255, {"A", "\nB"}},
      {"CR CR LF", "\r\r\n\r", 255, {"", "", ""}},
      {"0x1A ends the text", std::string("AB\x1A" "CD\r\nEF\r\n"), 255, {"AB"}},
      {"0x1A at a line start", std::string("AB\r\n\x1A" "CD"), 255, {"AB"}},
      {"truncated line, then the next", "0123456789\r\nNEXT\r\n", 4, {"0123", "NEXT"}},
      {"truncation skips the CR LF too", "0123\r\n4567\r\n", 4, {"0123", "4567"}},
      {"NUL and high bytes are kept", std::string("A\0B\xFF\x80\r\n", 7), 255, {std::string("A\0B\xFF\x80", 5)}},
      {"empty file", "", 255, {}},
  };
  for (const Case& c : cases) {
    for (int bufferSize : {128, 4, 1}) {  // 4 and 1 put CR and LF in different refills
      WriteHostFile(Root / "LINES.TXT", c.Bytes);
      TextFile file;
      uint8_t small[4];
      AssignFile(file, "LINES.TXT");
      if (bufferSize != 128) SetTextBuffer(file, small, bufferSize);
      ResetFile(file);
      Text<255> line;
      for (const std::string& expected : c.Lines) {
        EXPECT_FALSE(EndOfFile(file)) << c.Why << ", buffer " << bufferSize;
        uint8_t length = 0;
        ReadLine(file, line.Chars, length, c.Capacity);
        EXPECT_EQ(std::string(line.View().data(), length), expected) << c.Why << ", buffer " << bufferSize;
      }
      EXPECT_TRUE(EndOfFile(file)) << c.Why << ", buffer " << bufferSize;
      ReadLine(file, line);  // reading at the end gives an empty line and no error
      EXPECT_EQ(line.Length, 0) << c.Why;
      CloseFile(file);
      EXPECT_EQ(TakeIoResult(), 0) << c.Why;
    }
  }
}

// A file read with the LF rule, in parts of at most 4 characters: each line as
// its parts joined with "+", the lines joined with "|".
TEST_F(DosFiles, WithTheLfRuleEveryLineEndEndsALineAndPartsMakeTheWholeLine) {
  struct Case {
    const char* Why;
    std::string Bytes;
    std::string Lines;
  } cases[] = {
      {"CR LF", "ONE\r\nTWO\r\n", "ONE|TWO"},
      {"LF", "ONE\nTWO\n", "ONE|TWO"},
      {"CR", "ONE\rTWO\r", "ONE|TWO"},
      {"LF CR is two line ends", "A\n\rB", "A||B"},
      {"CR LF LF", "A\r\n\nB", "A||B"},
      {"unended last line", "A\nB", "A|B"},
      {"long lines in parts", "0123456789\nABCD\n", "0123+4567+89|ABCD"},
      {"0x1A ends the text", "AB\n\x1A" "CD\n", "AB"},
  };
  for (const Case& c : cases) {
    for (int bufferSize : {128, 4, 1}) {
      WriteHostFile(Root / "LINES.S19", c.Bytes);
      TextFile file;
      uint8_t small[4];
      AssignFile(file, "LINES.S19");
      EndLinesAtLf(file);
      if (bufferSize != 128) SetTextBuffer(file, small, bufferSize);
      ResetFile(file);
      std::string lines;
      for (int guard = 0; !EndOfFile(file) && guard < 100; ++guard) {
        if (guard > 0) lines += "|";
        bool ended = false;
        for (int part = 0; !ended; ++part) {
          Text<4> chars;
          ReadLinePart(file, chars, ended);
          if (part > 0) lines += "+";
          lines += std::string(chars.View());
        }
      }
      EXPECT_EQ(lines, c.Lines) << c.Why << ", buffer " << bufferSize;
      CloseFile(file);
      EXPECT_EQ(TakeIoResult(), 0) << c.Why;
    }
  }
  WriteHostFile(Root / "PLAIN.TXT", "A\nB\r\n");  // without the rule a lone LF stays a character
  EXPECT_EQ(ReadLines("PLAIN.TXT", 255, 2), (std::vector<std::string>{"A\nB", ""}));
}

TEST_F(DosFiles, HugeFilesAndLinesReadWithinCapacity) {
  std::string huge(10 * 1024 * 1024, 'x');
  huge[0] = 'A';
  WriteHostFile(Root / "HUGE.TXT", huge);
  EXPECT_EQ(ReadLines("HUGE.TXT", 80, 2), (std::vector<std::string>{"A" + std::string(79, 'x'), ""}));

  std::string longLines = std::string(100000, 'a') + "\r\n" + std::string(100000, 'b') + "\r" +
                          std::string(100000, 'c') + "\r\n";
  WriteHostFile(Root / "LONG.TXT", longLines);
  EXPECT_EQ(ReadLines("LONG.TXT", 255, 4),
            (std::vector<std::string>{std::string(255, 'a'), std::string(255, 'b'), std::string(255, 'c'), ""}));
  EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(DosFiles, WritingEndsLinesWithCrLfAndFlushesAFullBuffer) {
  TextFile file;
  AssignFile(file, "OUT.TXT");
  RewriteFile(file);
  WriteFileText(file, "AB");
  WriteFileLine(file);
  WriteFileChar(file, 'C');
  WriteFileText(file, Of(std::string("\0\x1A", 2)));
  WriteFileLine(file);
  EXPECT_EQ(ReadHostFile(Root / "OUT.TXT"), "");  // still in the buffer
  CloseFile(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_EQ(ReadHostFile(Root / "OUT.TXT"), std::string("AB\r\nC\0\x1A\r\n", 9));

  struct Case {
    int BufferSize;  // 128: the file's own
    int Written;
    size_t OnDiskBeforeClose;
  } cases[] = {{128, 127, 0}, {128, 128, 128}, {128, 300, 256}, {10, 25, 20}, {1, 3, 3}};
  for (const Case& c : cases) {
    uint8_t buffer[16];
    AssignFile(file, "OUT.TXT");
    if (c.BufferSize != 128) SetTextBuffer(file, buffer, c.BufferSize);
    RewriteFile(file);
    WriteFileText(file, Of(std::string(c.Written, 'z')));
    EXPECT_EQ(ReadHostFile(Root / "OUT.TXT").size(), c.OnDiskBeforeClose) << c.BufferSize << "/" << c.Written;
    CloseFile(file);
    EXPECT_EQ(ReadHostFile(Root / "OUT.TXT"), std::string(c.Written, 'z'));
  }
  EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(DosFiles, RewriteTruncatesAndEraseRemoves) {
  WriteHostFile(Root / "Old.Txt", "a long old content");
  TextFile file;
  AssignFile(file, "OLD.TXT");
  RewriteFile(file);
  WriteFileText(file, "new");
  CloseFile(file);
  EXPECT_EQ(ReadHostFile(Root / "Old.Txt"), "new");
  EraseFile(file);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_FALSE(std::filesystem::exists(Root / "Old.Txt"));
  EraseFile(file);
  EXPECT_EQ(TakeIoResult(), ErrFileNotFound);
}

TEST_F(DosFiles, HostFailuresBecomeDosErrors) {
  std::filesystem::create_directory(Root / "ADIR");
  WriteHostFile(Root / "LOCKED.TXT", "x");
  chmod((Root / "LOCKED.TXT").c_str(), 0);
  WriteHostFile(Root / "READONLY.TXT", "x");
  chmod((Root / "READONLY.TXT").c_str(), 0444);
  WriteHostFile(Root / "FILE.TXT", "x");
  const FileCase cases[] = {
      {"MISSING.TXT", ResetFile, ErrFileNotFound},
      {"ADIR", ResetFile, ErrAccessDenied},
      {"ADIR", RewriteFile, ErrAccessDenied},
      {"ADIR", ResetUntyped, ErrAccessDenied},
      {"ADIR", EraseFile, ErrAccessDenied},
      {"LOCKED.TXT", ResetFile, ErrAccessDenied},
      {"LOCKED.TXT", RewriteFile, ErrAccessDenied},
      {"READONLY.TXT", ResetUntyped, ErrAccessDenied},
      {"READONLY.TXT", ResetFile, ErrNone},
      {"FILE.TXT", ResetUntyped, ErrNone},
      {"NODIR\\NEW.TXT", RewriteFile, ErrPathNotFound},
      {"E:\\NEW.TXT", RewriteFile, ErrPathNotFound},
      {"MISSING.TXT", EraseFile, ErrFileNotFound},
  };
  PermissionBitsBind asAnyUser;
  for (const FileCase& c : cases) {
    TextFile file;
    AssignFile(file, c.Name);
    c.Operation(file);
    EXPECT_EQ(TakeIoResult(), c.Error) << c.Name;
    if (file.Mode != FileMode::Closed) CloseFile(file);
    EXPECT_EQ(TakeIoResult(), 0) << c.Name;
  }
}

// FIFOs, devices and directories, also behind links, are refused at once:
// no open waits for a FIFO's other end and nothing reads a device for ever.
TEST_F(DosFiles, OnlyRegularFilesAreOpenedAndNoOpenWaits) {
  ASSERT_EQ(mkfifo((Root / "PIPE").c_str(), 0644), 0);
  std::filesystem::create_directory(Root / "ADIR");
  WriteHostFile(Root / "PLAIN.TXT", "x\r\n");
  std::filesystem::create_symlink("/dev/zero", Root / "ZERO");
  std::filesystem::create_symlink("/dev/null", Root / "NULL");
  std::filesystem::create_symlink("/dev/full", Root / "FULL");
  std::filesystem::create_symlink(Root / "PIPE", Root / "TOPIPE");
  std::filesystem::create_symlink(Root / "PLAIN.TXT", Root / "TOPLAIN");
  const FileCase cases[] = {
      {"PIPE", ResetFile, ErrAccessDenied},     {"PIPE", ResetUntyped, ErrAccessDenied},
      {"PIPE", RewriteFile, ErrAccessDenied},   {"TOPIPE", ResetFile, ErrAccessDenied},
      {"TOPIPE", RewriteFile, ErrAccessDenied}, {"ZERO", ResetFile, ErrAccessDenied},
      {"ZERO", ResetUntyped, ErrAccessDenied},  {"NULL", ResetFile, ErrAccessDenied},
      {"FULL", RewriteFile, ErrAccessDenied},   {"/dev/zero", ResetFile, ErrAccessDenied},
      {"ADIR", ResetFile, ErrAccessDenied},     {"TOPLAIN", ResetFile, ErrNone},
      {"TOPLAIN", ResetUntyped, ErrNone},       {"TOPLAIN", RewriteFile, ErrAccessDenied},
  };
  for (const FileCase& c : cases) {
    int status = InChild([&] {
      alarm(10);  // an open that waits fails the case instead of hanging the test
      TextFile file;
      AssignFile(file, c.Name);
      c.Operation(file);
      int error = TakeIoResult();
      if (file.Mode != FileMode::Closed) CloseFile(file);
      return error;
    });
    EXPECT_EQ(status, c.Error) << c.Name;
  }
  EXPECT_EQ(ReadHostFile(Root / "PLAIN.TXT"), "x\r\n") << "nothing was written through the link";
}

// A capture file is made anew in the work directory: whatever link or special
// file stands at its name goes first, and what a link pointed to is left alone.
TEST_F(DosFiles, RewriteAnewReplacesLinksAndSpecialFilesButNoRegularFile) {
  ScratchDir outside;
  WriteHostFile(outside / "held", "another program's file");
  WriteHostFile(Root / "OLD.LST", "old listing");
  WriteHostFile(Root / "RO.LST", "read-only listing");
  chmod((Root / "RO.LST").c_str(), 0444);
  std::filesystem::create_directory(Root / "DIR.LST");
  std::filesystem::create_symlink(outside / "created", Root / "DANGLING.LST");
  std::filesystem::create_symlink(outside / "held", Root / "HELD.LST");
  std::filesystem::create_symlink("/dev/null", Root / "NULL.LST");
  ASSERT_EQ(mkfifo((Root / "PIPE.LST").c_str(), 0644), 0);
  struct Case {
    const char* Name;
    int Error;
    bool Written;  // the new text is in a regular file of that name
  } cases[] = {
      {"DANGLING.LST", ErrNone, true}, {"HELD.LST", ErrNone, true},        {"NULL.LST", ErrNone, true},
      {"PIPE.LST", ErrNone, true},     {"OLD.LST", ErrNone, true},         {"NEW.LST", ErrNone, true},
      {"RO.LST", ErrAccessDenied, false}, {"DIR.LST", ErrAccessDenied, false},
  };
  PermissionBitsBind asAnyUser;
  for (const Case& c : cases) {
    TextFile file;
    AssignFile(file, c.Name);
    RewriteAnew(file);
    WriteFileText(file, "new text");
    CloseFile(file);
    EXPECT_EQ(TakeIoResult(), c.Error) << c.Name;
    struct stat st;
    bool regular = lstat((Root / c.Name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(regular && ReadHostFile(Root / c.Name) == "new text", c.Written) << c.Name;
  }
  EXPECT_FALSE(std::filesystem::exists(outside / "created")) << "a file was made outside the work directory";
  EXPECT_EQ(ReadHostFile(outside / "held"), "another program's file");
  EXPECT_EQ(ReadHostFile(Root / "RO.LST"), "read-only listing");
  EXPECT_TRUE(std::filesystem::is_directory(Root / "DIR.LST"));
}

// However long the file, a break stops a read at its next refill.
TEST_F(DosFiles, ABreakEndsAReadOfAnEndlessLine) {
  int fd = open((Root / "HUGE.CFG").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(64) << 30), 0);  // 64 GiB of zeros, no line end
  close(fd);
  static std::atomic<int> stage{0};  // 1 reading, 2 the run ended
  static std::string name;
  stage = 0;
  name = (Root / "HUGE.CFG").string();
  std::thread breaker([] {
    while (stage.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stage.load() == 1) kill(getpid(), SIGTERM);
  });
  HeadlessBackend backend;
  auto started = std::chrono::steady_clock::now();
  int code = RunProgramEntry(backend, [] {
    TextFile file;
    AssignFile(file, std::string_view(name));
    ResetFile(file);
    IoCheck();
    stage = 1;
    Text<80> line;
    ReadLine(file, line);
    StopProgram(0);
  });
  stage = 2;
  breaker.join();
  EXPECT_EQ(code, 255);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(DosFiles, UntypedOpenOfALockedFileIsRefused) {
  WriteHostFile(Root / "HELD.TXT", "x");
  TextFile holder, other;
  AssignFile(holder, "HELD.TXT");
  ResetUntyped(holder);
  AssignFile(other, "held.txt");
  ResetUntyped(other);
  EXPECT_EQ(TakeIoResult(), ErrAccessDenied);
  CloseFile(holder);
  ResetUntyped(other);
  EXPECT_EQ(TakeIoResult(), 0);
  CloseFile(other);
}

TEST_F(DosFiles, OperationsOnTheWrongModeFail) {
  WriteHostFile(Root / "IN.TXT", "line\r\n");
  TextFile closed, input, output;
  AssignFile(closed, "IN.TXT");
  AssignFile(input, "IN.TXT");
  ResetFile(input);
  AssignFile(output, "OUT.TXT");
  RewriteFile(output);
  Text<80> line;
  struct Case {
    const char* Why;
    std::function<void()> Operation;
    int Error;
  } cases[] = {
      {"read a closed file", [&] { ReadLine(closed, line); }, ErrFileNotOpen},
      {"write a closed file", [&] { WriteFileText(closed, "x"); }, ErrFileNotOpen},
      {"close a closed file", [&] { CloseFile(closed); }, ErrFileNotOpen},
      {"end test on output", [&] { EndOfFile(output); }, ErrNotOpenForInput},
      {"read an output file", [&] { ReadLine(output, line); }, ErrNotOpenForInput},
      {"write an input file", [&] { WriteFileLine(input); }, ErrNotOpenForOutput},
  };
  for (const Case& c : cases) {
    c.Operation();
    EXPECT_EQ(TakeIoResult(), c.Error) << c.Why;
  }
  ReadLine(input, line);
  EXPECT_EQ(line.View(), "line");
  CloseFile(input);
  CloseFile(output);
  EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(DosFiles, APendingErrorStopsLaterOperationsUntilTaken) {
  TextFile missing, created;
  AssignFile(missing, "MISSING.TXT");
  ResetFile(missing);
  AssignFile(created, "NEW.TXT");
  RewriteFile(created);
  EXPECT_FALSE(std::filesystem::exists(Root / "NEW.TXT"));
  EXPECT_EQ(PendingIoError, ErrFileNotFound);  // the first failure is the one reported
  EXPECT_EQ(TakeIoResult(), ErrFileNotFound);
  EXPECT_EQ(PendingIoError, 0);
  RewriteFile(created);
  CloseFile(created);
  EXPECT_EQ(TakeIoResult(), 0);
  EXPECT_TRUE(std::filesystem::exists(Root / "NEW.TXT"));
}

TEST_F(DosFiles, IoCheckStopsWithTheRunTimeErrorReport) {
  IoCheck();  // nothing pending: nothing happens
  TextFile file;
  AssignFile(file, "MISSING.TXT");
  ResetFile(file);
  try {
    IoCheck();
    FAIL() << "IoCheck returned with an error pending";
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.Code, ErrFileNotFound);
    EXPECT_EQ(std::string(stop.Message).rfind("Runtime error 002 at ", 0), 0u) << stop.Message;
  }
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(DosFiles, PrinterNamesNameTheDevice) {
  struct Case {
    const char* Name;
    bool Device;
  } cases[] = {{"LPT1", true}, {"lpt1", true}, {"PRN", true}, {"C:LPT1", true}, {"prn:", true},
               {"LPT2", false}, {"LPT1.TXT", false}, {"PRINTER", false}, {"CONFIG.CFG", false}};
  for (const Case& c : cases) {
    TextFile file;
    AssignFile(file, c.Name);
    EXPECT_EQ(file.Device, c.Device) << c.Name;
  }
}

TEST_F(DosFiles, EachWriteToThePrinterGoesOutWhenItEnds) {
  std::string printed = Root / "printed.bin";
  setenv("KORVANEL_LPT1", printed.c_str(), 1);
  TextFile printer;
  AssignFile(printer, "LPT1");
  RewriteFile(printer);
  WriteFileText(printer, "AB");
  EXPECT_EQ(ReadHostFile(printed), "AB");  // not held in a buffer
  WriteFileChar(printer, 0x1B);
  WriteFileLine(printer);
  EXPECT_EQ(ReadHostFile(printed), "AB\x1B\r\n");
  EXPECT_EQ(TakeIoResult(), 0);
  FlushPrinterChannel(true);

  setenv("KORVANEL_LPT1", (Root / "no such dir/lpt").c_str(), 1);
  WriteFileText(printer, "lost");
  EXPECT_EQ(TakeIoResult(), ErrDeviceWriteFault);  // the printer's failure is the write's
  FlushPrinterChannel(true);
  unsetenv("KORVANEL_LPT1");
}

// Writes 300 bytes through the default buffer and closes; returns the DOS error.
int WriteAndClose(const char* name) {
  TextFile file;
  AssignFile(file, name);
  RewriteFile(file);
  WriteFileText(file, Of(std::string(300, 'w')));
  CloseFile(file);
  return TakeIoResult();
}

TEST_F(DosFiles, AFullDiskIsError101) {
  int status = InChild([] {
    LimitFileSize(100);  // the first 128-byte flush stores only 100 bytes
    return WriteAndClose("BIG.TXT");
  });
  EXPECT_EQ(status, ErrDiskFull);
  EXPECT_EQ(std::filesystem::file_size(Root / "BIG.TXT"), 100u);
}

TEST_F(DosFiles, RunningOutOfHandlesIsError4) {
  WriteHostFile(Root / "A.TXT", "x");
  int status = InChild([] {
    int lowestFree = dup(2);
    close(lowestFree);
    rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};  // no handle left
    setrlimit(RLIMIT_NOFILE, &limit);
    TextFile file;
    AssignFile(file, "A.TXT");
    ResetFile(file);
    return TakeIoResult();
  });
  EXPECT_EQ(status, ErrTooManyFiles);
}

TEST_F(DosFiles, AReadOnlyFileSystemIsError150) {
  std::string mountPoint = Root / "RO";
  std::filesystem::create_directory(mountPoint);
  for (FileOperation operation : {RewriteFile, ResetUntyped, EraseFile}) {
    int status = InReadOnlyTmpfs(
        mountPoint, [&] { WriteHostFile(mountPoint + "/CONFIG.CFG", "x"); },
        [&] {
          MountDriveC(mountPoint.c_str());
          TextFile file;
          AssignFile(file, "CONFIG.CFG");
          operation(file);
          return TakeIoResult();
        });
    if (status == NoPrivateMount) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, ErrWriteProtected);
  }
}

}  // namespace
