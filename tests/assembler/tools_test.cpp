// The outside programs from the system's side: FileExists, the capture hook in
// vector 10h, RunAssembler's capture file and its failures, and the editor run
// on the work file from the main menu.
#include "assembler/tools.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "settings/settings.h"
#include "tests/assembler/bridge_fixture.h"
#include "tests/screen/run_in_program.h"

namespace {

namespace fs = std::filesystem;

TEST_F(BridgeTest, FileExistsOnlyForAFileOpenForReadingAndWriting) {
  WriteHostFile(Root / "plain.txt", "x");
  WriteHostFile(Root / "readonly.txt", "x");
  fs::permissions(Root / "readonly.txt", fs::perms::owner_read);
  WriteHostFile(Root / "locked.txt", "x");
  int lockHolder = open((Root / "locked.txt").c_str(), O_RDWR);
  ASSERT_EQ(flock(lockHolder, LOCK_EX), 0);
  fs::create_directory(Root / "folder");
  struct Case {
    const char* Name;
    bool Exists;
  };
  const Case cases[] = {{"C:\\PLAIN.TXT", true}, {"plain.txt", true},     {"C:\\MISSING.TXT", false},
                        {"C:\\READONLY.TXT", false}, {"C:\\LOCKED.TXT", false}, {"C:\\FOLDER", false},
                        {"D:\\PLAIN.TXT", false}};
  HeadlessBackend backend;
  RunInProgram(backend, [&] {
    PermissionBitsBind asAnyUser;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      EXPECT_EQ(FileExists(c.Name), c.Exists);
      EXPECT_EQ(PendingIoError, 0) << "FileExists leaves no error behind";
    }
  });
  close(lockHolder);
}

Registers PassedOn;  // the last request that reached the handler under the hook
int PassedOnCount = 0;
void HandlerUnderHook(Registers& registers) {
  PassedOn = registers;
  ++PassedOnCount;
  registers.AX = 0x1234;  // what the handler hands back reaches the caller
}

TEST_F(BridgeTest, VideoHookStoresTeletypeBytesAndPassesEverythingElseOn) {
  std::string stored;
  InterruptHandler during = nullptr, after = nullptr;
  Registers teletype, cursor;
  HeadlessBackend backend;
  RunInProgram(backend, [&] {
    AssignFile(CaptureFile, "C:\\HOOK.LST");
    RewriteFile(CaptureFile);
    SetInterruptVector(0x10, HandlerUnderHook);
    PassedOnCount = 0;
    StartCapture();
    during = GetInterruptVector(0x10);
    for (uint8_t byte : {'A', '\r', '\n', '\x07', '\0'}) {
      teletype = Registers{};
      teletype.SetAH(0x0E);
      teletype.SetAL(byte);
      teletype.BX = 0x0107;
      CallInterrupt(0x10, teletype);
    }
    cursor.SetAH(0x01);
    cursor.CX = 0x0607;
    CallInterrupt(0x10, cursor);
    StopCapture();
    after = GetInterruptVector(0x10);
    CloseFile(CaptureFile);
    IoCheck();
  });
  EXPECT_EQ(during, VideoHook);
  EXPECT_EQ(after, HandlerUnderHook);
  EXPECT_EQ(ReadHostFile(Root / "HOOK.LST"), std::string("A\r\n\x07\0", 5));
  EXPECT_EQ(teletype.AX, 0x0E00) << "a teletype call leaves the registers as they were";
  EXPECT_EQ(teletype.BX, 0x0107);
  EXPECT_EQ(PassedOnCount, 1) << "only the cursor request went on";
  EXPECT_EQ(PassedOn.AH(), 0x01);
  EXPECT_EQ(PassedOn.CX, 0x0607);
  EXPECT_EQ(cursor.AX, 0x1234);
}

TEST_F(BridgeTest, RunAssemblerCapturesAFreshFileAndLeavesTheScreenAlone) {
  WriteHostFile(Root / "error.lst", "left from an earlier run, longer than what comes now");
  WriteHostFile(Root / "prog.asm", "");
  Output("5: Unrecognized Mnemonic\n\x07total errors: 1\r\n");
  std::vector<uint8_t> screenBefore, screenAfter;
  int columnBefore = 0, columnAfter = 0;
  InterruptHandler vectorAfter = nullptr;
  HeadlessBackend backend;
  EXPECT_EQ(RunInProgram(backend, [&] {
              LoadSettings();
              Assign(WorkFileName, "PROG");
              WriteText("on the screen before");
              screenBefore.assign(ScreenImage(), ScreenImage() + VideoMemorySize);
              columnBefore = CursorColumn();
              RunAssembler("\\ERROR.LST", ".ASM");
              screenAfter.assign(ScreenImage(), ScreenImage() + VideoMemorySize);
              columnAfter = CursorColumn();
              vectorAfter = GetInterruptVector(0x10);
            }),
            0);
  EXPECT_FALSE(fs::exists(Root / "error.lst")) << "the old file was erased";
  EXPECT_EQ(ReadHostFile(Root / "ERROR.LST"), "5: Unrecognized Mnemonic\r\n\x07total errors: 1\r\n");
  EXPECT_EQ(RecordedArguments(), std::vector<std::string>{"prog.asm"});
  EXPECT_EQ(screenAfter, screenBefore) << "nothing the assembler wrote reached the screen";
  EXPECT_EQ(columnAfter, columnBefore);
  EXPECT_EQ(vectorAfter, BiosVideoService);
}

TEST_F(BridgeTest, CapturedBytesStayInTheBufferUntilFortyThousand) {
  // The fake looks at ERROR.LST on disk once its output has been taken.
  WriteHostFile(Root / "sizer", "#!/bin/sh\ncat output.bin\nsleep 0.5\nstat -c %s ERROR.LST > size.txt\n");
  fs::permissions(Root / "sizer", fs::perms::owner_all);
  Config("fakeed", "SIZER", "HP");
  struct Case {
    int Written;
    std::string OnDiskDuringTheRun;
  };
  for (const Case& c : {Case{CaptureBufferSize - 1, "0\n"}, Case{CaptureBufferSize + 1, "40000\n"}}) {
    SCOPED_TRACE(c.Written);
    Output(std::string(c.Written, 'x'));
    HeadlessBackend backend;
    EXPECT_EQ(RunInProgram(backend, [] {
                LoadSettings();
                RunAssembler("\\ERROR.LST", ".ASM");
              }),
              0);
    EXPECT_EQ(ReadHostFile(Root / "size.txt"), c.OnDiskDuringTheRun);
    EXPECT_EQ(fs::file_size(Root / "ERROR.LST"), static_cast<uintmax_t>(c.Written));
  }
}

TEST_F(BridgeTest, CaptureFileThatCannotBeCreatedStopsWithError5) {
  struct Case {
    const char* Name;
    void (*Prepare)(const ScratchDir&);
  };
  const Case cases[] = {
      {"a read-only ERROR.LST",
       [](const ScratchDir& root) {
         WriteHostFile(root / "ERROR.LST", "old");
         fs::permissions(root / "ERROR.LST", fs::perms::owner_read);
       }},
      {"a directory named ERROR.LST", [](const ScratchDir& root) { fs::create_directory(root / "ERROR.LST"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Root / "ERROR.LST");
    c.Prepare(Root);
    fs::remove(Args());
    HeadlessBackend backend;
    NameWorkFile(backend).Keys("27");
    PermissionBitsBind asAnyUser;
    EXPECT_EQ(RunKorvanel(backend), ErrAccessDenied);
    EXPECT_FALSE(fs::exists(Args())) << "the assembler never ran";
  }
}

TEST_F(BridgeTest, ADiskFillingDuringCaptureStopsTheAssemblerWithError101) {
  Output(std::string(100000, 'e'));
  setenv("FAKEAS_SLEEP", "30", 1);
  auto start = std::chrono::steady_clock::now();
  int status = InChild([&] {
    LimitFileSize(1000);  // the first 40000-byte flush stores only 1000
    HeadlessBackend backend;
    NameWorkFile(backend).Keys("27");
    int code = RunKorvanel(backend);
    return GetInterruptVector(0x10) == BiosVideoService ? code : 1;
  });
  ASSERT_NE(status, -1);
  EXPECT_EQ(status, ErrDiskFull) << "1 would mean vector 10h was not given back";
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0)
      << "the assembler sleeps for 30 s unless stopped";
}

// Programs that cannot be run, as the work directory can hold them.
void PlantUnrunnablePrograms(const ScratchDir& root) {
  WriteHostFile(root / "asnx", "#!/bin/sh\necho assembled > ran.txt\n");  // not executable
  WriteHostFile(root / "aswd", "these are words, not a program\n");
  fs::permissions(root / "aswd", fs::perms::owner_all);
  fs::create_directory(root / "asdr");
}

TEST_F(BridgeTest, AnAssemblerThatCannotRunSaysSoWhereItsMessagesGo) {
  PlantUnrunnablePrograms(Root);
  struct Case {
    const char* Assembler;
    std::string Line;  // the capture file's one line
  };
  const Case cases[] = {
      {"AS99", "Non assemble: AS99 Introuvable!"},
      {"ASNX", "Non assemble: ASNX Non Executable!"},
      {"ASWD", "Non assemble: ASWD Pas un Programme!"},
      {"ASDR", "Non assemble: ASDR Pas un Programme!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Assembler);
    Config("fakeed", c.Assembler, "HP");
    WriteHostFile(Root / "PROG.S19", "S9030000FC\r\n");
    fs::remove(Printed());
    HeadlessBackend backend;
    std::string shown;
    NameWorkFile(backend).Keys("2").Then([&] { shown = ScreenRow(9); }).Keys("x");
    backend.Keys("5").Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(ReadHostFile(Root / "ERROR.LST"), c.Line + "\r\n");
    EXPECT_NE(shown.find(c.Line), std::string::npos) << "the error window shows it: " << shown;
    EXPECT_EQ(CountTones(backend, 1000), 0) << "no tone of a clean run";
    EXPECT_NE(ReadHostFile(Printed()).find(std::string(10, ' ') + c.Line + "\r\n"), std::string::npos)
        << "the listing printer prints it";
    EXPECT_EQ(ReadHostFile(Root / "PROG.S19"), "S9030000FC\r\n") << "the user's old S-records stay";
    EXPECT_FALSE(fs::exists(Root / "ran.txt"));
  }
}

// Under a file size limit an assembler dies of SIGXFSZ writing its S-records,
// having printed nothing: that is no clean run, whatever the cut file holds.
TEST_F(BridgeTest, AnAssemblerEndedByASignalSaysSoWhereItsMessagesGo) {
  WriteHostFile(Root / "asxf", "#!/bin/sh\nulimit -f 0\necho S9030000FC > PROG.S19\n");
  fs::permissions(Root / "asxf", fs::perms::owner_all);
  Config("fakeed", "ASXF", "HP");
  const std::string line = "Non assemble: ASXF Arrete (signal " + std::to_string(SIGXFSZ) + ")!";
  HeadlessBackend backend;
  std::string shown;
  NameWorkFile(backend).Keys("2").Then([&] { shown = ScreenRow(9); }).Keys("x").Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_EQ(ReadHostFile(Root / "ERROR.LST"), line + "\r\n");
  EXPECT_NE(shown.find(line), std::string::npos) << "the error window shows it: " << shown;
  EXPECT_EQ(CountTones(backend, 1000), 0) << "no tone of a clean run";
}

// Leaves exactly free descriptors open to the process (under a lowered limit) and returns what it took.
std::vector<int> TakeAllDescriptorsBut(int free) {
  int highest = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename()));
  // The shell behind a script assembler moves its script to descriptor 10 or above: leave it room,
  // however few descriptors this process happened to inherit.
  highest = std::max(highest, 15);
  rlimit limit{static_cast<rlim_t>(highest + 1 + free), static_cast<rlim_t>(highest + 1 + free)};
  setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  for (int i = 0; i < free && !taken.empty(); ++i) {
    close(taken.back());
    taken.pop_back();
  }
  return taken;
}

TEST_F(BridgeTest, AnAssemblerLeftWithoutFileHandlesIsNotCalledMissing) {
  Config("fakeed", "fakeas", "HP");  // spelled as on disk: finding it takes no directory scan
  Output("assembled\n");
  // What a child with so few descriptors ended with.
  enum Outcome { Assembled = 10, TooManyFiles, RunTimeError4, Misreported };
  bool sawTooManyFiles = false;
  for (int free = 0; free <= 8; ++free) {
    SCOPED_TRACE(free);
    fs::remove(Root / "ERROR.LST");
    int outcome = InChild([&] {
      HeadlessBackend backend;
      int code = RunInProgram(backend, [&] {
        LoadSettings();
        Assign(WorkFileName, "PROG");
        std::vector<int> taken = TakeAllDescriptorsBut(free);
        RunAssembler("\\ERROR.LST", ".ASM");
        for (int fd : taken) close(fd);
      });
      std::string captured = ReadHostFile(Root / "ERROR.LST");
      if (code == ErrTooManyFiles) return RunTimeError4;
      if (code != 0) return Misreported;
      if (captured == "assembled\r\n") return Assembled;
      if (captured == "Non assemble: fakeas Trop de Fichiers!\r\n") return TooManyFiles;
      std::fprintf(stderr, "captured: %s\n", captured.c_str());
      return Misreported;
    });
    EXPECT_NE(outcome, Misreported) << "a want of descriptors is reported as what it is";
    EXPECT_NE(outcome, -1);
    sawTooManyFiles = sawTooManyFiles || outcome == TooManyFiles;
  }
  EXPECT_TRUE(sawTooManyFiles) << "no case where the capture file opened but the assembler could not start";
}

TEST_F(BridgeTest, AnEditorThatCannotRunGetsTheNoticesToneAndPause) {
  PlantUnrunnablePrograms(Root);
  std::string savedPath = getenv("PATH");
  for (const char* editor : {"C:\\NOSUCH\\EDIT.EXE", "asnx", "C:\\ASNX", "C:\\ASDR", "C:\\ASWD"}) {
    SCOPED_TRACE(editor);
    Config(editor, "FAKEAS", "HP");
    HeadlessBackend backend;
    backend.Keys("1").Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    const std::vector<HeadlessEvent> notice = {{HeadlessEvent::Tone, 300},
                                               {HeadlessEvent::Pause, 100},
                                               {HeadlessEvent::Silence, 0},
                                               {HeadlessEvent::Pause, 3000}};
    EXPECT_NE(std::search(backend.Events.begin(), backend.Events.end(), notice.begin(), notice.end()),
              backend.Events.end());
    EXPECT_FALSE(fs::exists(Root / "ran.txt"));
  }
  Config("fakeed", "FAKEAS", "HP");
  fs::create_directories(Root / "bin");
  fs::create_symlink(FakeProgram("fakeas"), Root / "bin/fakeed");
  setenv("PATH", ((Root / "bin").string() + ":" + savedPath).c_str(), 1);
  HeadlessBackend backend;
  backend.Keys("1").Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_EQ(CountTones(backend, 300), 0) << "an editor that ran gets no notice";
  setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(BridgeTest, TheEditorGetsTheWorkFilesHostPathAndTheScreenComesBack) {
  fs::create_directories(Root / "tools");
  fs::create_directories(Root / "bin");
  fs::create_symlink(FakeProgram("fakeas"), Root / "tools/ed");
  fs::create_symlink(FakeProgram("fakeas"), Root / "bin/fakeed");
  WriteHostFile(Root / "prog.asm", "");
  std::string savedPath = getenv("PATH");
  setenv("PATH", ((Root / "bin").string() + ":" + savedPath).c_str(), 1);
  for (const std::string& editor : {std::string("fakeed"), (Root / "bin/fakeed").string(), std::string("C:\\TOOLS\\ED")}) {
    SCOPED_TRACE(editor);
    Config(editor, "FAKEAS", "HP");
    fs::remove(Args());
    HeadlessBackend backend;
    std::string before, after;
    NameWorkFile(backend).Then([&] { before = ScreenRow(8) + ScreenRow(21); }).Keys("1").Then([&] {
      after = ScreenRow(8) + ScreenRow(21);
    });
    backend.Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{Root / "prog.asm"});
    EXPECT_EQ(after, before);
    EXPECT_FALSE(backend.Suspended);
  }
  setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(BridgeTest, AnEditorThatCannotStartOrPressesCtrlCLeavesTheProgramRunning) {
  WriteHostFile(Root / "ctrlc", "#!/bin/sh\nkill -s INT $PPID\n");
  fs::permissions(Root / "ctrlc", fs::perms::owner_all);
  for (const char* editor : {"C:\\NOSUCH\\EDIT.EXE", "noeditorhere", "C:\\CTRLC"}) {
    SCOPED_TRACE(editor);
    Config(editor, "FAKEAS", "HP");
    HeadlessBackend backend;
    std::string shown;
    backend.Keys("1").Then([&] { shown = ScreenRow(8); }).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_NE(shown.find("1-> Editer"), std::string::npos);
  }
}

}  // namespace
