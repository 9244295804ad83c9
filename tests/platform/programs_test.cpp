// Outside programs and the printer channel: how DOS program names and command
// tails reach host programs, what a hook in vector 10h receives of a captured
// program's output, how a break or a failing hook stops the child, the hand-over
// of the terminal around the editor, and LPT1 as a file, a device or a command.
#include "platform/programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/interrupts.h"
#include "platform/program.h"
#include "platform/programs_internal.h"
#include "tests/platform/file_access.h"
#include "tests/screen/run_in_program.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

TextView Of(const std::string& s) { return std::string_view(s); }

std::string Seen;  // the teletype bytes the recording hook received
InterruptHandler BeforeHook = nullptr;

void RecordingHook(Registers& registers) {
  if (registers.AH() == 0x0E) Seen += static_cast<char>(registers.AL());
  else CallPreviousHandler(BeforeHook, registers);
}

void FailingHook(Registers&) { RunTimeError(ErrDiskFull); }

long CountedBytes = 0, CountedCrs = 0;
void CountingHook(Registers& registers) {
  ++CountedBytes;
  if (registers.AL() == '\r') ++CountedCrs;
}

// Stands still at the first byte, so that what the program writes meanwhile
// piles up behind the hook before it takes the rest.
void SlowStartingHook(Registers& registers) {
  if (Seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  RecordingHook(registers);
}

// Runs body with the terminal read each way a captured run may read it: by
// the foreground on two cores (when the machine has them) and on all it had,
// by a reader thread from the start, and by one that takes over from the
// foreground after its first reads.
template <typename Body>
void EveryWayOfReading(Body body) {
  cpu_set_t all, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++kept;
  struct Way {
    const char* Name;
    cpu_set_t* Cores;
    long HandOverAfterReads;
  };
  const Way ways[] = {{"on two cores", &two, -1},
                      {"on every core", &all, -1},
                      {"by a reader thread from the start", &all, 0},
                      {"by a reader thread after the foreground's first reads", &all, 5}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.Name);
    ASSERT_EQ(sched_setaffinity(0, sizeof *way.Cores, way.Cores), 0);
    CaptureHandOverAfterReads = way.HandOverAfterReads;
    body();
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ProcessGone(const std::string& pidFile) {
  pid_t pid = std::atoi(ReadHostFile(pidFile).c_str());
  return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

class Programs : public testing::Test {
 protected:
  void SetUp() override {
    Previous = fs::current_path();
    fs::current_path(Root.Path);
    SavedPath = getenv("PATH");
    setenv("FAKEAS_ARGS", Args().c_str(), 1);
    unsetenv("FAKEAS_OUTPUT");
    unsetenv("FAKEAS_SLEEP");
  }
  void TearDown() override {
    CaptureHandOverAfterReads = -1;
    fs::current_path(Previous);
    setenv("PATH", SavedPath.c_str(), 1);
    unsetenv("FAKEAS_ARGS");
    unsetenv("FAKEAS_OUTPUT");
    unsetenv("FAKEAS_SLEEP");
  }

  std::string Args() const { return Root / "args.txt"; }

  void Output(const std::string& bytes) {
    WriteHostFile(Root / "output.bin", bytes);
    setenv("FAKEAS_OUTPUT", (Root / "output.bin").c_str(), 1);
  }

  void Script(const std::string& name, const std::string& body) {
    WriteHostFile(Root / name, "#!/bin/sh\n" + body);
    fs::permissions(Root / name, fs::perms::owner_all);
  }

  // Runs the program inside a run of the program entry, with the recording
  // hook in vector 10h when capture is asked for; returns the exit code.
  int Run(const std::string& path, const std::string& tail, bool capture = true, InterruptHandler hook = RecordingHook) {
    HeadlessBackend backend;
    Seen.clear();
    Returned = -1;
    return RunInProgram(backend, [&] {
      BeforeHook = GetInterruptVector(0x10);
      if (capture) SetInterruptVector(0x10, hook);
      Returned = RunProgram(Of(path), Of(tail));
      SetInterruptVector(0x10, BeforeHook);
    });
  }

  ScratchDir Root;
  fs::path Previous;
  std::string SavedPath;
  int Returned = -1;  // what RunProgram returned in the last Run
};

TEST_F(Programs, CapturedOutputReachesTheHookAsTeletypeBytes) {
  struct Case {
    const char* Name;
    std::string Written, Received;
  };
  const Case cases[] = {
      {"a LF alone becomes CR LF", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"CR LF stays as it is", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"empty lines", "\n\n", "\r\n\r\n"},
      {"a lone CR and CR CR LF", "a\rb\r\r\n", "a\rb\r\r\n"},
      {"control, escape, NUL and high bytes pass unchanged", std::string("\x07\x08\x1b[31mred\x1b[0m\0\x01\xff\x80!", 18),
       std::string("\x07\x08\x1b[31mred\x1b[0m\0\x01\xff\x80!", 18)},
      {"no output at all", "", ""},
      {"output the program leaves behind as it ends", std::string(300000, 'z') + "\n", std::string(300000, 'z') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Output(c.Written);
    EXPECT_EQ(Run(FakeProgram("fakeas"), ""), 0);
    EXPECT_EQ(Returned, ErrNone);
    EXPECT_EQ(Seen, c.Received);
  }
}

TEST_F(Programs, OutputOrderAndLineEndsHoldAcrossWrites) {
  EXPECT_EQ(Run(FakeProgram("interleave"), ""), 0);
  EXPECT_EQ(Seen, "out 1\r\nerr 1\r\nout 2\r\nerr 2\r\nout 3\r\nerr 3\r\n");
  EXPECT_EQ(Run(FakeProgram("crsplit"), ""), 0);
  EXPECT_EQ(Seen, "a\r\nb\r\n") << "a CR at the end of one read and its LF in the next stay one line end";
}

TEST_F(Programs, EveryByteArrivesInOrderWhoeverReadsTheTerminal) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + " of a long listing\n";  // past the reader's ring
  std::string expected;
  for (char c : lines) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EveryWayOfReading([&] {
    Output(lines);
    EXPECT_EQ(Run(FakeProgram("fakeas"), "", true, SlowStartingHook), 0);
    EXPECT_TRUE(Seen == expected) << Seen.size() << " bytes seen of " << expected.size();
    EXPECT_EQ(Run(FakeProgram("interleave"), ""), 0);
    EXPECT_EQ(Seen, "out 1\r\nerr 1\r\nout 2\r\nerr 2\r\nout 3\r\nerr 3\r\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(FakeProgram("background"), ""), 0);
    EXPECT_LT(SecondsSince(start), 5.0) << "the background child holds the terminal for 10 s";
    EXPECT_EQ(Seen, "done\r\n");
  });
}

TEST_F(Programs, TheCommandTailReachesTheProgramAsPlainArguments) {
  fs::create_directory(Root / "sub");
  WriteHostFile(Root / "sub/data.txt", "");
  WriteHostFile(Root / "prog.asm", "");
  struct Case {
    std::string Tail;
    std::vector<std::string> Arguments;
  };
  const Case cases[] = {
      {"a  \"b c\" $HOME ;ls", {"a", "\"b", "c\"", "$HOME", ";ls"}},
      {"'..' x|y > out && rm -rf * `id`", {"'..'", "x|y", ">", "out", "&&", "rm", "-rf", "*", "`id`"}},
      {"..", {".."}},
      {"prog.ASM -l cre", {"prog.asm", "-l", "cre"}},
      {"C:\\PROG.ASM", {Root / "prog.asm"}},
      {"C:\\SUB\\DATA.TXT \\SUB\\Data.Txt", {Root / "sub/data.txt", Root / "sub/data.txt"}},
      {"new.ASM", {"new.ASM"}},
      {std::string(130, 'x'), {std::string(126, 'x')}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tail);
    fs::remove(Args());
    EXPECT_EQ(Run(FakeProgram("fakeas"), c.Tail, false), 0);
    EXPECT_EQ(ReadHostLines(Args()), c.Arguments);
  }
  EXPECT_FALSE(fs::exists(Root / "out")) << "no shell ever saw the tail";
}

TEST_F(Programs, ProgramNamesMapToHostExecutables) {
  fs::create_directories(Root / "tools");
  fs::create_directories(Root / "bin");
  std::string longName(76, 'L');
  for (const char* name : {"asx", "asy.exe", "tools/ed", "bin/onpath"})
    fs::create_symlink(FakeProgram("fakeas"), Root / name);
  fs::create_symlink(FakeProgram("fakeas"), Root / longName);
  WriteHostFile(Root / "plain.exe", "#!/bin/sh\n");
  WriteHostFile(Root / "words", "these are words, not a program\n");
  fs::permissions(Root / "words", fs::perms::owner_all);
  WriteHostFile(Root / "noshell", "#!/nonexistent/shell\n");
  fs::permissions(Root / "noshell", fs::perms::owner_all);
  WriteHostFile(Root / "bin/hidden", "#!/bin/sh\n");  // on PATH, not executable
  setenv("PATH", ((Root / "bin").string() + ":" + SavedPath).c_str(), 1);
  struct Case {
    std::string Path;
    int Result;  // what RunProgram returns: 0 when the program ran
  };
  const Case cases[] = {
      {"C:\\ASX.EXE ", ErrNone},            // the extension dropped, any case, the blank ignored
      {"C:\\ASY.EXE", ErrNone},             // a host file that keeps the extension
      {"C:\\TOOLS\\ED", ErrNone},
      {"\\tools\\ED", ErrNone},
      {Root / "tools/ed", ErrNone},         // a host path
      {"onpath", ErrNone},                  // a bare name on PATH
      {"C:\\ONPATH.EXE", ErrNone},          // not in C:\, found on PATH in lower case
      {"C:\\TOOLS\\ONPATH.EXE", ErrFileNotFound},  // PATH is only for names in C:\ .
      {"C:\\" + longName + "MORE.EXE", ErrNone},  // cut to 79 characters
      {"C:\\PLAIN.EXE", ErrAccessDenied},   // there, not executable
      {"hidden", ErrAccessDenied},          // on PATH, not executable
      {"C:\\TOOLS", ErrBadProgramFormat},   // a directory
      {Root / "tools", ErrBadProgramFormat},
      {"C:\\WORDS", ErrBadProgramFormat},   // executable, but no program the host can run
      {"C:\\NOSHELL", ErrBadProgramFormat}, // its interpreter is missing
      {"C:\\MISSING.EXE ", ErrFileNotFound},
      {"D:\\ASX.EXE", ErrFileNotFound},
      {"nothere", ErrFileNotFound},
      {"words", ErrFileNotFound},           // a bare name is looked for on PATH only
      {"", ErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    fs::remove(Args());
    EXPECT_EQ(Run(c.Path, "x", false), 0);
    EXPECT_EQ(Returned, c.Result);
    EXPECT_EQ(fs::exists(Args()), c.Result == ErrNone);
  }
  // PATH entries that name the work directory: empty, ".", relative.
  setenv("PATH", (":.:tools::" + (Root / "bin").string() + ":" + SavedPath + ":").c_str(), 1);
  fs::create_symlink(FakeProgram("fakeas"), Root / "tools/zzedit");
  for (const char* name : {"asx", "zzedit"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run(name, "x", false), 0);
    EXPECT_EQ(Returned, ErrFileNotFound) << "a bare name ran from the work directory";
  }
  EXPECT_EQ(Run("onpath", "x", false), 0);
  EXPECT_EQ(Returned, ErrNone) << "the absolute entries still count";
}

TEST_F(Programs, AMissingProgramCapturesNothing) {
  EXPECT_EQ(Run("C:\\NOSUCH.EXE ", "prog.ASM"), 0);
  EXPECT_EQ(Returned, ErrFileNotFound);
  EXPECT_EQ(Seen, "");
}

TEST_F(Programs, ABackgroundChildHoldingTheTerminalDoesNotHoldUpTheRun) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(FakeProgram("background"), ""), 0);
  EXPECT_LT(SecondsSince(start), 5.0) << "the background child sleeps for 10 s";
  EXPECT_EQ(Seen, "done\r\n");
}

TEST_F(Programs, ABreakStopsTheChildAndEndsTheProgram) {
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "captured" : "on our terminal");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(FakeProgram("breaker"), Root / "pid.txt", capture), 255);
    EXPECT_LT(SecondsSince(start), 10.0) << "the child sleeps for 30 s unless stopped";
    EXPECT_TRUE(ProcessGone(Root / "pid.txt"));
  }
}

TEST_F(Programs, AHookThatFailsStopsTheChildBeforeTheErrorEndsTheProgram) {
  Output("first line\n");
  setenv("FAKEAS_SLEEP", "30", 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(FakeProgram("fakeas"), "", true, FailingHook), ErrDiskFull);
  EXPECT_LT(SecondsSince(start), 10.0) << "the child sleeps for 30 s unless stopped";
}

TEST_F(Programs, TenMegabytesOfOutputArriveWholeInFlatMemory) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  CountedBytes = CountedCrs = 0;
  EXPECT_EQ(Run(FakeProgram("flood"), "", true, CountingHook), 0);
  getrusage(RUSAGE_SELF, &after);
  constexpr long Lines = 10485760 / 80;
  EXPECT_EQ(CountedBytes, 10485760 + Lines);
  EXPECT_EQ(CountedCrs, Lines);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 4096) << "kilobytes";
}

TEST_F(Programs, WhatIsDrawnAfterALongCapturedRunGoesOutWholeAtTheNextWait) {
  Script("slowas", "sleep 0.1\necho done\n");
  HeadlessBackend backend;
  int presentsAfterRun = -1, presentsAfterDrawing = -1;
  RunInProgram(backend, [&] {
    WriteChar('m');
    RenderConsole();  // the menu is on the screen when the run starts
    BeforeHook = GetInterruptVector(0x10);
    SetInterruptVector(0x10, RecordingHook);
    RunProgram("C:\\SLOWAS", "");
    SetInterruptVector(0x10, BeforeHook);
    presentsAfterRun = backend.Presents;
    for (int i = 0; i < 600; ++i) WriteChar('e');  // a window of messages, as after an assembly
    presentsAfterDrawing = backend.Presents;
  });
  EXPECT_EQ(Seen, "done\r\n");
  EXPECT_EQ(presentsAfterDrawing, presentsAfterRun) << "no half-drawn frame before the program waits";
}

TEST_F(Programs, SwappingVectorsHandsTheTerminalAndTheBreakKeyToTheChild) {
  // The child presses Ctrl-C as the user would, for itself and for us.
  Script("ctrlc", "grep SigIgn /proc/$$/status > sigign.txt\nkill -s INT $PPID\n");
  HeadlessBackend backend;
  bool suspendedDuring = false, ignoredDuring = false, breakAfterChild = true, ourHandlerBack = false;
  int presentsBefore = 0;
  int code = RunInProgram(backend, [&] {
    struct sigaction ours {};
    sigaction(SIGINT, nullptr, &ours);
    SwapSystemVectors();
    suspendedDuring = backend.Suspended;
    struct sigaction during {};
    sigaction(SIGINT, nullptr, &during);
    ignoredDuring = during.sa_handler == SIG_IGN;
    RunProgram("C:\\CTRLC", "");
    breakAfterChild = BreakPending();
    presentsBefore = backend.Presents;
    SwapSystemVectors();
    struct sigaction back {};
    sigaction(SIGINT, nullptr, &back);
    ourHandlerBack = back.sa_handler == ours.sa_handler && back.sa_handler != SIG_IGN;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(suspendedDuring);
  EXPECT_TRUE(ignoredDuring);
  EXPECT_FALSE(breakAfterChild) << "the child's Ctrl-C is not our break";
  EXPECT_TRUE(ourHandlerBack);
  EXPECT_FALSE(backend.Suspended);
  EXPECT_GT(backend.Presents, presentsBefore) << "the screen is painted again";
  std::string ignored = ReadHostFile(Root / "sigign.txt");
  ASSERT_NE(ignored.find("SigIgn:"), std::string::npos);
  unsigned long mask = std::stoul(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ul << (SIGINT - 1)), 0ul) << "the child handles Ctrl-C itself";
}

// ---- Printer -------------------------------------------------------------------

class Printer : public testing::Test {
 protected:
  void TearDown() override {
    FlushPrinterChannel(true);
    TakeIoResult();
    unsetenv("KORVANEL_LPT1");
  }
  void Use(const std::string& target) {
    setenv("KORVANEL_LPT1", target.c_str(), 1);
    OpenPrinterDevice();
  }
  int Print(const std::string& bytes) {
    WriteFileText(PrinterDevice, Of(bytes));
    return TakeIoResult();
  }
  static std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
  }
  ScratchDir Root;
};

TEST_F(Printer, AFilePrinterGetsEveryByteUnchangedAndKeepsEarlierJobs) {
  WriteHostFile(Root / "lpt1.prn", "old");
  Use(Root / "lpt1.prn");
  EXPECT_EQ(Print(AllBytes()), 0);
  EXPECT_EQ(Print("\r\n\x0c"), 0);
  FlushPrinterChannel(true);
  Use(Root / "lpt1.prn");
  EXPECT_EQ(Print("again"), 0);
  FlushPrinterChannel(true);
  EXPECT_EQ(ReadHostFile(Root / "lpt1.prn"), "old" + AllBytes() + "\r\n\x0c" + "again");
}

TEST_F(Printer, ACommandPrinterGetsTheJobOnItsStandardInput) {
  Use("|" + FakeProgram("lpsink") + " " + (Root / "job").string());
  EXPECT_EQ(Print(AllBytes()), 0);
  EXPECT_EQ(Print("end"), 0);
  FlushPrinterChannel(true);
  EXPECT_EQ(ReadHostFile(Root / "job"), AllBytes() + "end");
}

TEST_F(Printer, AnIdleJobIsHandedOverAndTheNextBytesStartANewOne) {
  Use("|" + FakeProgram("lpsink") + " " + (Root / "job").string());
  EXPECT_EQ(Print("first"), 0);
  FlushPrinterChannel(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(Root / "job")) << "a job still being written is not handed over";
  std::this_thread::sleep_for(std::chrono::milliseconds(PrinterIdleMs));
  FlushPrinterChannel(false);
  for (int i = 0; i < 100 && !fs::exists(Root / "job"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadHostFile(Root / "job"), "first");
  EXPECT_EQ(Print("second"), 0);
  FlushPrinterChannel(true);
  EXPECT_EQ(ReadHostFile(Root / "job"), "second");
}

TEST_F(Printer, APrinterThatCannotBeReachedFailsTheWriteNotTheStart) {
  struct Case {
    std::string Target;
    int Error;
  };
  const Case cases[] = {
      {"|/nonexistent/printer -o raw", ErrDeviceWriteFault},
      {"|" + FakeProgram("failing"), ErrDeviceWriteFault},  // takes the pipe and goes away
      {"/nonexistent/dir/lpt1", ErrDeviceWriteFault},
      {"/dev/full", ErrDeviceWriteFault},                   // a device refusing the bytes
      {Root / "unread", ErrDeviceWriteFault},               // a named pipe nobody reads
  };
  ASSERT_EQ(mkfifo((Root / "unread").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    Use(c.Target);
    EXPECT_EQ(TakeIoResult(), 0) << "opening LPT1 never fails";
    int error = 0;
    for (int i = 0; i < 50 && error == 0; ++i) {  // a command may take the first bytes before it ends
      error = Print("line\r\n");
      if (error == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(error, c.Error);
  }
}

// A printer that is there but takes nothing: a pipe whose reader never reads.
// The reader goes away after giveUpMs, so a write still waiting then ends.
class DeafPrinter {
 public:
  DeafPrinter(const std::string& path, int giveUpMs) {
    mkfifo(path.c_str(), 0600);
    Reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    setenv("KORVANEL_LPT1", path.c_str(), 1);
    Closer = std::thread([this, giveUpMs] {
      for (int waited = 0; waited < giveUpMs && !Done.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      close(Reader);
    });
  }
  ~DeafPrinter() {
    Done.store(true);
    Closer.join();
  }
  bool Ok() const { return Reader >= 0; }

 private:
  int Reader = -1;
  std::atomic<bool> Done{false};
  std::thread Closer;
};

TEST_F(Printer, AStuckPrinterEndsTheWriteOnABreakOrAfterTheStallLimit) {
  struct Case {
    const char* Name;
    bool Break;
    int ExitCode, Error;
  };
  const Case cases[] = {
      {"a break", true, 255, -1},
      {"no byte taken for the stall limit", false, 0, ErrDeviceWriteFault},
  };
  const std::string job(1 << 20, 'x');
  int savedLimit = PrinterStallLimitMs;
  PrinterStallLimitMs = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove((Root / "lpt1").c_str());
    DeafPrinter printer(Root / "lpt1", 3000);
    ASSERT_TRUE(printer.Ok());
    std::thread user;
    if (c.Break) user = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(getpid(), SIGTERM);
    });
    HeadlessBackend backend;
    int error = -1;
    auto start = std::chrono::steady_clock::now();
    int code = RunInProgram(backend, [&] {
      OpenPrinterDevice();
      error = PrinterChannelWrite(reinterpret_cast<const uint8_t*>(job.data()), static_cast<int>(job.size()));
    });
    double seconds = SecondsSince(start);
    if (user.joinable()) user.join();
    EXPECT_EQ(code, c.ExitCode);
    EXPECT_EQ(error, c.Error);
    EXPECT_LT(seconds, 2.0) << "the write waited for a printer that took nothing";
  }
  PrinterStallLimitMs = savedLimit;
}

TEST_F(Printer, AFullDiskUnderAFilePrinterIsADiskError) {
  int status = InChild([&] {
    FlushPrinterChannel(true);
    LimitFileSize(10);
    setenv("KORVANEL_LPT1", (Root / "lpt1.prn").c_str(), 1);
    uint8_t bytes[100] = {};
    return PrinterChannelWrite(bytes, sizeof bytes);
  });
  ASSERT_NE(status, -1);
  EXPECT_EQ(status, ErrDiskFull);
}

}  // namespace
