// The program's life on the host. StopProgram and RunTimeError throw
// ProgramStop; RunProgramEntry catches it, runs the cleanups last-first, shuts
// the serial hardware, the printer job and the console down, restores the
// signal dispositions and prints the message. Signal handlers only set a flag
// and write the wake-up eventfd; CheckBreak turns the flag into the stop.
#include "platform/program.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/program_internal.h"
#include "platform/programs.h"
#include "platform/wake_event_internal.h"

namespace {

constexpr int MaxCleanups = 16;

struct ProgramState {
  void (*Cleanups[MaxCleanups])();  // registered by AtProgramEnd, run last first
  int CleanupCount;                  // entries used in Cleanups
  bool Stopping;                     // the run is ending: a pending break no longer stops it
};

ProgramState Program;
std::atomic<bool> BreakFlag{false};   // a break signal came
std::atomic<bool> ResizeFlag{false};  // the terminal size may have changed
int WakeDescriptor = -1;              // the process's eventfd, created once
std::once_flag WakeCreated;

// The detail the next stop with Code carries (SetStopDetail).
struct StopDetailRecord {
  int Code = -1;
  char Text[sizeof(ProgramStop::Detail)] = "";
};
StopDetailRecord PendingDetail;

// SIGXFSZ is caught (not ignored, so the programs we run get the default back
// at exec) and does nothing: a write past the file size limit fails, error 101.
constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGXFSZ};
constexpr int SignalCount = sizeof(HandledSignals) / sizeof(HandledSignals[0]);

void WakeFromSignal() {
  if (WakeDescriptor >= 0) SignalEvent(WakeDescriptor);
}

void OnBreakSignal(int) {
  BreakFlag.store(true);
  WakeFromSignal();
}

void OnFileTooLarge(int) {}

void OnResizeSignal(int) {
  ResizeFlag.store(true);
  WakeFromSignal();
}

// Installs the handlers for one run and puts the previous dispositions back when it ends.
struct SignalGuard {
  struct sigaction Previous[SignalCount];
  SignalGuard() {
    for (int i = 0; i < SignalCount; ++i) {
      struct sigaction action {};
      action.sa_handler = HandledSignals[i] == SIGWINCH  ? OnResizeSignal
                          : HandledSignals[i] == SIGXFSZ ? OnFileTooLarge
                                                         : OnBreakSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;  // interrupted host calls resume; the wake-up event ends waits
      sigaction(HandledSignals[i], &action, &Previous[i]);
    }
  }
  ~SignalGuard() {
    for (int i = 0; i < SignalCount; ++i) sigaction(HandledSignals[i], &Previous[i], nullptr);
  }
};

void ResetProgramState() {
  Program = ProgramState{};
  PendingDetail = StopDetailRecord{};
  BreakFlag.store(false);
  ResizeFlag.store(false);
  DrainWake();
}

void MountStartDirectory() {
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) std::strcpy(directory, "/");
  MountDriveC(directory);
}

// Runs a shutdown step even when it stops the program itself (an IoCheck in a cleanup).
template <typename Step>
void RunQuietly(Step step) {
  try {
    step();
  } catch (const ProgramStop&) {
  }
}

// A print job that fails at the end turns a normal end into its error.
void ShutDown(ProgramStop& stop) {
  Program.Stopping = true;
  while (Program.CleanupCount > 0) RunQuietly(Program.Cleanups[--Program.CleanupCount]);
  RunQuietly(ShutdownSerialHardware);
  try {
    FlushPrinterChannel(true);
  } catch (const ProgramStop& printer) {
    if (stop.Code == 0) stop = printer;
  }
  ShutdownConsole();
}

void PrintLine(const char* text) {
  if (text[0] == '\0') return;
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
}

void PrintMessage(const ProgramStop& stop) {
  PrintLine(stop.Message);
  PrintLine(stop.Detail);
  std::fflush(stdout);
}

// The 16-bit number a run-time error report gives a source file (FNV-1a of its base name).
unsigned SourceFileNumber(const char* path) {
  const char* name = std::strrchr(path, '/');
  name = name != nullptr ? name + 1 : path;
  uint32_t hash = 2166136261u;
  for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
  return (hash ^ (hash >> 16)) & 0xFFFF;
}

}  // namespace

void StopProgram(int code) {
  ProgramStop stop{code & 0xFF, "", ""};
  throw stop;
}

void StopWithMessage(int code, const char* message) {
  ProgramStop stop{code & 0xFF, "", ""};
  std::snprintf(stop.Message, sizeof stop.Message, "%s", message);
  if (PendingDetail.Code == stop.Code) std::snprintf(stop.Detail, sizeof stop.Detail, "%s", PendingDetail.Text);
  PendingDetail = StopDetailRecord{};
  throw stop;
}

void SetStopDetail(int code, const char* text) {
  PendingDetail.Code = code & 0xFF;
  std::snprintf(PendingDetail.Text, sizeof PendingDetail.Text, "%s", text);
}

void RunTimeError(int code, std::source_location where) {
  char message[sizeof(ProgramStop::Message)];
  std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.", code & 0xFF,
                SourceFileNumber(where.file_name()), static_cast<unsigned>(where.line()) & 0xFFFF);
  StopWithMessage(code, message);
}

int RunProgramEntry(DisplayBackend& backend, void (*body)()) {
  WakeFd();
  ResetProgramState();
  ResetConsole(&backend);
  ResetInterruptVectors();
  MountStartDirectory();
  ProgramStop stop{0, "", ""};
  std::exception_ptr failure;
  {
    SignalGuard signals;
    try {
      body();
    } catch (const ProgramStop& s) {
      stop = s;
    } catch (...) {
      failure = std::current_exception();  // the terminal comes back before it travels on
    }
    ShutDown(stop);
  }
  if (failure) std::rethrow_exception(failure);
  PrintMessage(stop);
  return stop.Code;
}

void AtProgramEnd(void (*cleanup)()) {
  if (Program.CleanupCount < MaxCleanups) Program.Cleanups[Program.CleanupCount++] = cleanup;
}

void CheckBreak() {
  if (BreakFlag.load(std::memory_order_relaxed) && !Program.Stopping) StopWithMessage(255, "^C");
}

bool BreakPending() { return BreakFlag.load(); }

void RaiseBreak() {
  BreakFlag.store(true);
  Wake();
}

bool TakeResizeRequest() { return ResizeFlag.exchange(false); }

int WakeFd() {
  std::call_once(WakeCreated, [] { WakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
  return WakeDescriptor;
}

void Wake() { SignalEvent(WakeFd()); }

void DrainWake() { DrainEvent(WakeFd()); }
