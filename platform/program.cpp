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
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/program_internal.h"
#include "platform/programs.h"
#include "platform/terminal_backend.h"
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
std::atomic<int> EndingSignal{0};     // the first signal that ends the run (0: none)
std::atomic<int> JobRequest{0};       // JobStopAsked | JobContinued, from the job control signals
int LastEndingSignal = 0;             // the signal that ended the last run, for its exit status
std::atomic<bool> ForegroundWaiting{false};  // the console sleeps on the wake-up event
std::atomic<bool> WakePending{false};        // Wake wrote the event and no wait has drained it
int WakeDescriptor = -1;              // the process's eventfd, created once
std::once_flag WakeCreated;

// The detail the next stop with Code carries (SetStopDetail).
struct StopDetailRecord {
  int Code = -1;
  char Text[sizeof(ProgramStop::Detail)] = "";
};
StopDetailRecord PendingDetail;

constexpr int JobStopAsked = 1;   // SIGTSTP came: give the terminal back and stop
constexpr int JobContinued = 2;   // SIGCONT came: take the terminal again and repaint

// What each signal means to a run. Signals not listed keep their disposition.
enum class SignalRole : uint8_t { None, Break, Resize, Quiet, Ending, Crash, JobStop, JobContinue };

SignalRole RoleOf(int number) {
  switch (number) {
    case SIGINT: case SIGTERM: case SIGHUP: return SignalRole::Break;
    case SIGWINCH: return SignalRole::Resize;
    // SIGXFSZ is caught (not ignored, so the programs we run get the default back
    // at exec) and does nothing: a write past the file size limit fails, error 101.
    case SIGXFSZ: return SignalRole::Quiet;
    case SIGQUIT: case SIGUSR1: case SIGUSR2: case SIGALRM: case SIGPIPE: case SIGVTALRM:
    case SIGPROF: case SIGXCPU: case SIGIO: case SIGPWR: case SIGSTKFLT:
      return SignalRole::Ending;
    case SIGSEGV: case SIGBUS: case SIGABRT: case SIGILL: case SIGFPE: case SIGTRAP: case SIGSYS:
      return SignalRole::Crash;
    case SIGTSTP: return SignalRole::JobStop;
    case SIGCONT: return SignalRole::JobContinue;
    default: return number >= SIGRTMIN && number <= SIGRTMAX ? SignalRole::Ending : SignalRole::None;
  }
}

struct sigaction PreviousActions[NSIG];  // the dispositions a run found, put back at its end

void WakeFromSignal() {
  if (WakeDescriptor >= 0) SignalEvent(WakeDescriptor);
}

void OnBreakSignal(int) {
  BreakFlag.store(true);
  WakeFromSignal();
}

void OnQuietSignal(int) {}

void OnResizeSignal(int) {
  ResizeFlag.store(true);
  WakeFromSignal();
}

// Ends the run as a break does (terminal, serial lines and printer job given
// back first); the process then ends by the same signal.
void OnEndingSignal(int number) {
  int none = 0;
  EndingSignal.compare_exchange_strong(none, number);
  BreakFlag.store(true);
  WakeFromSignal();
}

// Nothing but async-signal-safe calls: the terminal is put back, then the
// signal does what it did before the run. A signal sent by kill is raised again
// at once; a real fault happens again when the handler returns.
void OnCrashSignal(int number, siginfo_t* info, void*) {
  RestoreTerminalInHaste();
  if (info == nullptr || info->si_code <= 0) {
    signal(number, SIG_DFL);
    raise(number);  // blocked until the handler returns
  } else {
    sigaction(number, &PreviousActions[number], nullptr);
  }
}

void OnJobSignal(int number) {
  JobRequest.fetch_or(number == SIGTSTP ? JobStopAsked : JobContinued);
  WakeFromSignal();
}

struct sigaction ActionFor(SignalRole role) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // interrupted host calls resume; the wake-up event ends waits
  switch (role) {
    case SignalRole::Break: action.sa_handler = OnBreakSignal; break;
    case SignalRole::Resize: action.sa_handler = OnResizeSignal; break;
    case SignalRole::Quiet: action.sa_handler = OnQuietSignal; break;
    case SignalRole::Ending: action.sa_handler = OnEndingSignal; break;
    case SignalRole::Crash:
      action.sa_sigaction = OnCrashSignal;
      action.sa_flags = SA_SIGINFO;
      break;
    case SignalRole::JobStop: case SignalRole::JobContinue: action.sa_handler = OnJobSignal; break;
    case SignalRole::None: break;
  }
  return action;
}

// Installs the handlers for one run and puts the previous dispositions back
// when it ends. A signal that would end the process or stop it and that was
// ignored when the run began (nohup, a caller without job control) stays ignored,
// and one that the host process already handles (a run inside another program,
// such as a fuzzer's time-out alarm) stays with that handler.
struct SignalGuard {
  SignalGuard() {
    for (int number = 1; number < NSIG; ++number) {
      SignalRole role = RoleOf(number);
      if (role == SignalRole::None) continue;
      struct sigaction action = ActionFor(role);
      sigaction(number, &action, &PreviousActions[number]);
      bool keepsIgnore = role == SignalRole::Ending || role == SignalRole::JobStop;
      if (keepsIgnore && PreviousActions[number].sa_handler != SIG_DFL) sigaction(number, &PreviousActions[number], nullptr);
    }
  }
  ~SignalGuard() {
    for (int number = 1; number < NSIG; ++number)
      if (RoleOf(number) != SignalRole::None) sigaction(number, &PreviousActions[number], nullptr);
  }
};

// Stops the process as SIGTSTP's default would, with our handler back once it is continued.
void StopAsAJob() {
  struct sigaction standard {}, own {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &own);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // in an orphaned process group the kernel drops it: nobody could continue us
  sigaction(SIGTSTP, &own, nullptr);
}

// SIGTSTP gives the terminal back and stops; SIGCONT (after it or after a
// SIGSTOP from outside) takes the terminal again and repaints it whole.
void FollowJobControl() {
  int request = JobRequest.exchange(0);
  if (Program.Stopping || !ConsoleStarted()) {
    if (request & JobStopAsked) StopAsAJob();
    return;
  }
  DisplayBackend& backend = ConsoleBackend();
  if (request & JobStopAsked) {
    backend.Suspend();
    StopAsAJob();
    JobRequest.fetch_and(~JobContinued);
    backend.Resume();
  } else {
    backend.Retake();
  }
  RepaintConsole();
}

void ResetProgramState() {
  Program = ProgramState{};
  PendingDetail = StopDetailRecord{};
  BreakFlag.store(false);
  ResizeFlag.store(false);
  EndingSignal.store(0);
  JobRequest.store(0);
  LastEndingSignal = 0;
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

void PrintLine(const char* text, FILE* stream) {
  if (text[0] == '\0') return;
  std::fputs(text, stream);
  std::fputs("\n", stream);
}

void PrintMessage(const ProgramStop& stop) {
  FILE* stream = stop.ToStandardError ? stderr : stdout;
  PrintLine(stop.Message, stream);
  PrintLine(stop.Detail, stream);
  std::fflush(stream);
}

ProgramStop StopSaying(int code, const char* message) {
  ProgramStop stop{code & 0xFF, "", ""};
  std::snprintf(stop.Message, sizeof stop.Message, "%s", message);
  return stop;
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
  ProgramStop stop = StopSaying(code, message);
  if (PendingDetail.Code == stop.Code) std::snprintf(stop.Detail, sizeof stop.Detail, "%s", PendingDetail.Text);
  PendingDetail = StopDetailRecord{};
  throw stop;
}

void StopWithError(int code, const char* message) {
  ProgramStop stop = StopSaying(code, message);
  stop.ToStandardError = true;
  throw stop;
}

// The text comes from outside (a path from the environment, a command's own
// words): no control byte of it reaches the terminal.
void SetStopDetail(int code, const char* text) {
  PendingDetail.Code = code & 0xFF;
  std::snprintf(PendingDetail.Text, sizeof PendingDetail.Text, "%s", text);
  for (char* c = PendingDetail.Text; *c != 0; ++c) {
    if (*c == '\t') *c = ' ';
    else if (*c != '\n' && (static_cast<uint8_t>(*c) < 0x20 || *c == 0x7F)) *c = '?';
  }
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
  LastEndingSignal = stop.Signal;
  return stop.Code;
}

void AtProgramEnd(void (*cleanup)()) {
  if (Program.CleanupCount < MaxCleanups) Program.Cleanups[Program.CleanupCount++] = cleanup;
}

void CheckBreak() {
  if (JobRequest.load(std::memory_order_relaxed) != 0) FollowJobControl();
  if (!BreakFlag.load(std::memory_order_relaxed) || Program.Stopping) return;
  int ending = EndingSignal.load();
  if (ending == 0) StopWithMessage(255, "^C");
  ProgramStop stop{(128 + ending) & 0xFF, "", ""};
  stop.Signal = ending;
  throw stop;
}

int SignalThatEndedRun() { return LastEndingSignal; }

void EndBySignal(int number) {
  std::fflush(nullptr);
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(128 + number);  // a signal whose default is to go on (none of ours): the shell's status for it
}

bool BreakPending() { return BreakFlag.load(); }

bool JobStopPending() { return (JobRequest.load(std::memory_order_relaxed) & JobStopAsked) != 0; }

void RaiseBreak() {
  BreakFlag.store(true);
  Wake();
}

bool TakeResizeRequest() { return ResizeFlag.exchange(false); }

int WakeFd() {
  std::call_once(WakeCreated, [] { WakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
  return WakeDescriptor;
}

// A wake-up already written and not yet drained is enough: a receive thread
// handing over a burst writes the event once per wait, not once per chunk.
void Wake() {
  if (WakePending.load() || WakePending.exchange(true)) return;
  SignalEvent(WakeFd());
}

void SetForegroundWaiting(bool waiting) { ForegroundWaiting.store(waiting); }

bool WakeIfWaiting() {
  // Once per sleep: the first waker takes the flag, later ones see it gone.
  if (!ForegroundWaiting.load(std::memory_order_relaxed) || !ForegroundWaiting.exchange(false)) return false;
  Wake();
  return true;
}

// Cleared after the read: a Wake that found it still set is seen by the
// caller, which looks at what it waits for once the wait is over.
void DrainWake() {
  DrainEvent(WakeFd());
  WakePending.store(false);
}
