// The program's life run in-process on the headless backend: the script's
// steps, the way every stop (normal end, StopProgram, run-time error, break,
// a foreign exception) runs the cleanups and gives the terminal back, and a
// second run starting from nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/interrupts.h"
#include "platform/program.h"
#include "platform/program_internal.h"

namespace {

std::string Log;  // what the program bodies and cleanups did, in order

void Record(const char* what) { Log += what; }

struct RunResult {
  int Code;
  std::string Output;  // what was printed on the restored terminal
};

RunResult RunCaptured(HeadlessBackend& backend, void (*body)()) {
  Log.clear();
  testing::internal::CaptureStdout();
  int code = RunProgramEntry(backend, body);
  return {code, testing::internal::GetCapturedStdout()};
}

// Reads key codes until a 'q', logging each as a number.
void EchoKeys() {
  InitConsole();
  for (;;) {
    uint8_t code = ReadKeyCode();
    if (code == 'q') return;
    Log += std::to_string(code) + " ";
  }
}

TEST(HeadlessScript, StepsRunInOrderWhenTheProgramWaits) {
  HeadlessBackend backend;
  std::string seenAtAction;
  backend.Keys({0, 49})
      .TerminalBytes("\x1b[A\xc3\xa9")
      .Then([&] { seenAtAction = Log; })
      .TerminalBytes("\x1b")
      .Keys("q");
  RunResult r = RunCaptured(backend, EchoKeys);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Output, "");
  EXPECT_EQ(seenAtAction, "0 49 0 72 130 ");
  EXPECT_EQ(Log, "0 49 0 72 130 27 ");
  EXPECT_FALSE(backend.Started);
  EXPECT_FALSE(backend.TimedOut);
}

TEST(HeadlessScript, AnEmptyScriptEndsTheProgramAsABreak) {
  HeadlessBackend backend;
  backend.Keys("ab");
  RunResult r = RunCaptured(backend, EchoKeys);
  EXPECT_EQ(r.Code, 255);
  EXPECT_EQ(r.Output, "^C\n");
  EXPECT_EQ(Log, "97 98 ");
}

std::atomic<bool> Flag{false};

// Loops on KeyWaiting as the main menu does, until a key comes.
void WaitForAKey() {
  InitConsole();
  while (!KeyWaiting()) {
  }
  Record(Flag ? "flag " : "no flag ");
  ReadKeyCode();
}

TEST(HeadlessScript, AWaitLetsTheProgramRunUntilItsConditionHolds) {
  Flag = false;
  std::thread setter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Flag = true;
    Wake();  // as a received byte would
  });
  HeadlessBackend backend;
  backend.WaitFor([] { return Flag.load(); }).Keys("x");
  RunResult r = RunCaptured(backend, WaitForAKey);
  setter.join();
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(Log, "flag ");
  EXPECT_FALSE(backend.TimedOut);

  HeadlessBackend late;
  late.WaitFor([] { return false; }, 30).Keys("x");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCaptured(late, WaitForAKey).Code, 0);
  EXPECT_TRUE(late.TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

void CleanupA() { Record("A"); }
void CleanupB() {
  Record("B");
  WriteChar('x');        // output during the end no longer stops anything
  StopProgram(9);        // nor does a stop from a cleanup
}

void StopsWithSeven() {
  InitConsole();
  AtProgramEnd(CleanupA);
  AtProgramEnd(CleanupB);
  StopProgram(7);
}

void RunsOffTheEnd() { AtProgramEnd(CleanupA); }

int ErrorLine;

void ReportsAnError() {
  AtProgramEnd(CleanupA);
  ErrorLine = __LINE__; RunTimeError(5);
}

void BreaksBySignal() {
  InitConsole();
  AtProgramEnd(CleanupB);
  raise(SIGINT);
  Record("still ");
  WriteChar('y');  // the next output honours the break
  Record("never ");
}

TEST(ProgramEntry, EveryStopRunsTheCleanupsLastFirstAndReturnsItsCode) {
  struct Case {
    const char* Name;
    void (*Body)();
    int Code;
    std::string Log;
    std::string Output;  // what the printed message starts with ("" for none)
  };
  const Case cases[] = {
      {"stop with a code", StopsWithSeven, 7, "BA", ""},
      {"normal end", RunsOffTheEnd, 0, "A", ""},
      {"run-time error", ReportsAnError, 5, "A", "Runtime error 005 at "},
      {"break signal", BreaksBySignal, 255, "still B", "^C\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HeadlessBackend backend;
    RunResult r = RunCaptured(backend, c.Body);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(Log, c.Log);
    EXPECT_FALSE(backend.Started);
    EXPECT_EQ(r.Output.substr(0, c.Output.size()), c.Output);
    EXPECT_EQ(r.Output.empty(), c.Output.empty());
  }
}

TEST(ProgramEntry, ARunTimeErrorReportsTheNumberAndWhereItStands) {
  HeadlessBackend backend;
  RunResult r = RunCaptured(backend, ReportsAnError);
  ASSERT_EQ(r.Output.size(), std::string("Runtime error 005 at SSSS:OOOO.\n").size()) << r.Output;
  EXPECT_EQ(r.Output.substr(0, 21), "Runtime error 005 at ");
  char line[8];
  std::snprintf(line, sizeof line, ":%04X.\n", ErrorLine);
  EXPECT_EQ(r.Output.substr(25), line);
  for (char c : r.Output.substr(21, 4)) EXPECT_TRUE(std::isxdigit(c) && !std::islower(c)) << r.Output;
}

// A spooler's words with a colour sequence, a tab and a CR LF in them.
void StopsWithTheSpoolersWords() {
  SetStopDetail(160, "lp:\x1b[31m bourrage\tpapier\r\nfin");
  RunTimeError(160);
}

void StopsForAnotherReason() {
  SetStopDetail(160, "lp: bourrage");
  RunTimeError(5);
}

// The detail follows only the stop it was set for, and nothing in it steers the terminal.
TEST(ProgramEntry, AStopsDetailFollowsItsReportWithoutControlBytes) {
  HeadlessBackend backend;
  RunResult r = RunCaptured(backend, StopsWithTheSpoolersWords);
  EXPECT_EQ(r.Code, 160);
  size_t end = r.Output.find(".\n");
  ASSERT_NE(end, std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.substr(end + 2), "lp:?[31m bourrage papier?\nfin\n");
  r = RunCaptured(backend, StopsForAnotherReason);
  EXPECT_EQ(r.Code, 5);
  EXPECT_EQ(r.Output.find("bourrage"), std::string::npos) << r.Output;
}

void ThrowsAForeignException() {
  InitConsole();
  throw std::runtime_error("boom");
}

TEST(ProgramEntry, AForeignExceptionTravelsOnAfterTheTerminalIsBack) {
  HeadlessBackend backend;
  EXPECT_THROW(RunProgramEntry(backend, ThrowsAForeignException), std::runtime_error);
  EXPECT_FALSE(backend.Started);
}

InterruptHandler Hooked;
void DoNothing(Registers&) {}

void LeavesStateBehind() {
  InitConsole();
  SetWindow(10, 10, 20, 12);
  SetBackColor(4);
  SetInterruptVector(0x10, DoNothing);
  Hooked = GetInterruptVector(0x10);
  ReadKeyCode();  // one of the two codes; the other stays queued
}

void LooksAtAFreshStart() {
  InitConsole();
  WriteChar('z');
  Record(KeyWaiting() ? "key left " : "no key ");  // after output: a glance that plays no script step
  Record(GetInterruptVector(0x10) == Hooked ? "hook left " : "vectors reset ");
  Record(CellChar(1, 1) == 'z' && CellAttr(1, 1) == 0x07 ? "whole screen" : "old window");
  ReadKeyCode();
}

TEST(ProgramEntry, ASecondRunStartsFromNothing) {
  HeadlessBackend first;
  first.Keys("ab");
  EXPECT_EQ(RunCaptured(first, LeavesStateBehind).Code, 0);
  HeadlessBackend second;
  second.Keys("x");
  EXPECT_EQ(RunCaptured(second, LooksAtAFreshStart).Code, 0);
  EXPECT_EQ(Log, "no key vectors reset whole screen");
  EXPECT_EQ(second.Presents, 1);
}

}  // namespace
