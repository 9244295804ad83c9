// Outside programs, carried by POSIX.
// RunProgram resolves the DOS program path to a host executable, splits the
// command tail at blanks into arguments (no shell ever sees them) and spawns
// the program. While a hook stands in vector 10h the child writes into a
// pseudo-terminal whose master is read in large chunks, every byte going to
// vector 10h as a teletype call; otherwise the child inherits our terminal.
// A child is always reaped, even when a break or a failing hook unwinds
// through RunProgram. The printer channel is in printer.cpp.
#include "platform/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/clock_internal.h"
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/display.h"
#include "platform/interrupts.h"
#include "platform/interrupts_internal.h"
#include "platform/program.h"
#include "platform/program_internal.h"
#include "platform/programs_internal.h"
#include "platform/wake_event_internal.h"

extern char** environ;

int LastProgramStatus = -1;
bool LastProgramInterrupted = false;
long CaptureHandOverAfterReads = -1;

namespace {
constexpr int FallbackPollMs = 20;  // without a pidfd, how often a child's end is looked for
constexpr int RunningNoticeMs = 1000;  // a captured run this long shows its notice
}  // namespace

// ---- Host helpers shared with the printer channel ------------------------------

int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The pidfd makes the wait a plain poll; without one the end is looked for now and then.
bool WaitForChildExit(pid_t pid, int pidFd, int ms, int& status) {
  long deadline = ms < 0 ? -1 : MonotonicMs() + ms;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    long left = deadline < 0 ? -1 : deadline - MonotonicMs();
    if (deadline >= 0 && left <= 0) return false;
    pollfd end{pidFd, POLLIN, 0};
    if (pidFd < 0) poll(nullptr, 0, left < 0 || left > FallbackPollMs ? FallbackPollMs : static_cast<int>(left));
    else poll(&end, 1, static_cast<int>(left));
  }
}

SpawnSetup::SpawnSetup(short extraFlags) {
  posix_spawnattr_init(&Attributes);
  posix_spawn_file_actions_init(&Actions);
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&Attributes, &all);
  posix_spawnattr_setsigmask(&Attributes, &none);
  posix_spawnattr_setflags(&Attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attributes);
}

namespace {

constexpr int MaxPathLength = 79;
constexpr int MaxTailLength = 126;
constexpr int MaxArguments = 64;       // 126 characters hold at most 63 words
// Read on the foreground itself: the whole of the terminal's 4 KiB input buffer a read.
constexpr int CaptureChunk = 4096;
constexpr int ChunksPerRound = 32;     // reads between two looks at a break
// The capture's reader thread and the foreground share a ring of this size.
constexpr uint32_t CaptureRingSize = 1u << 18;
constexpr uint32_t CaptureReadMax = 65536;        // the most one read asks for
constexpr uint32_t CaptureWakeBytes = 16384;      // a waiting foreground is woken for this much, or a pause
constexpr uint32_t CaptureRoundBytes = 131072;    // bytes handed on between two looks at a break
constexpr int CrowdedReads = 64;       // the foreground's reads between two looks at whether it is crowded:
constexpr int ReadsPerPreemption = 4;  // ... it is when it lost its core once per this many reads
constexpr int EndConfirmations = 2;    // reads again at once of a terminal that says it has ended
constexpr int MaxEnvironment = 4096;   // variables handed to a captured child

struct LaunchRecord {
  char Executable[PATH_MAX];                     // the host program to run
  char ArgumentText[32768];                      // the arguments, each NUL-terminated
  int ArgumentTextUsed;                          // bytes of ArgumentText in use
  int ArgumentCount;                             // entries of Arguments in use
  char* Arguments[MaxArguments + 2];             // the program, its arguments, nullptr
  char* CaptureEnvironment[MaxEnvironment + 3];  // ours, with TERM=dumb and NO_COLOR=1
};
LaunchRecord Launch;


// ---- Children ----------------------------------------------------------------

// A started child: on every way out it is reaped, and stopped first when it still runs.
struct ChildProcess {
  pid_t Pid = -1;
  int PidFd = -1;         // readable once the child has ended (-1: none)
  bool OwnGroup = false;  // the child leads a process group of its own (captured runs)
  bool Reaped = false;

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (Pid > 0 && !Reaped) Stop();
    if (PidFd >= 0) close(PidFd);
  }

  void Attach(pid_t pid, bool ownGroup) {
    Pid = pid;
    OwnGroup = ownGroup;
    PidFd = OpenPidFd(pid);
  }
  bool Wait(int ms) {
    int status = 0;
    if (Reaped || !WaitForChildExit(Pid, PidFd, ms, status)) return Reaped;
    LastProgramStatus = status;
    Reaped = true;
    return true;
  }
  void Signal(int sig) const { kill(OwnGroup ? -Pid : Pid, sig); }
  // Asks the child (and its group) to end, then kills what is left.
  void Stop() {
    Signal(SIGTERM);
    if (!Wait(ChildStopGraceMs)) {
      Signal(SIGKILL);
      Wait(-1);
    }
  }
};

int DosErrorOfSpawn(int error) {
  switch (error) {
    case EACCES: case EPERM: return ErrAccessDenied;
    case ENOMEM: case EAGAIN: return ErrNotEnoughMemory;
    case EMFILE: case ENFILE: return ErrTooManyFiles;
    // The file was found: a missing interpreter or loader makes it no program we can run.
    default: return ErrBadProgramFormat;
  }
}

// ---- Finding the program -----------------------------------------------------

// Why the candidates looked at so far could not run: the first that exists
// but cannot run tells more than any number that are missing.
struct LookUp {
  int Why = ErrFileNotFound;

  // True when path is a program we can start; otherwise notes why not.
  bool Accepts(const char* path) {
    struct stat st;
    int why = ErrFileNotFound;
    if (stat(path, &st) != 0) why = errno == EACCES ? ErrAccessDenied : ErrFileNotFound;
    else if (!S_ISREG(st.st_mode)) why = ErrBadProgramFormat;  // a directory, a device, a pipe
    else if (access(path, X_OK) != 0) why = ErrAccessDenied;
    else return true;
    if (Why == ErrFileNotFound) Why = why;
    return false;
  }
};

bool CopyName(char* out, int capacity, const char* name) {
  size_t n = std::strlen(name);
  if (n + 1 > static_cast<size_t>(capacity)) return false;
  std::memcpy(out, name, n + 1);
  return true;
}

bool HasDrivePrefix(const char* name) {
  return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
}

bool IsDosPath(const char* name) { return std::strchr(name, '\\') != nullptr || HasDrivePrefix(name); }

// Where ".EXE" or ".COM" starts in name (any case), or -1.
int ProgramExtension(const char* name) {
  int n = static_cast<int>(std::strlen(name));
  if (n < 5 || name[n - 4] != '.') return -1;
  return strcasecmp(name + n - 3, "EXE") == 0 || strcasecmp(name + n - 3, "COM") == 0 ? n - 4 : -1;
}

// Only absolute entries count: an empty one, ".", or any other relative one
// would be the work directory, where a shared directory could plant a program.
bool FindOnPathAsWritten(const char* name, char* out, int capacity, LookUp& look) {
  const char* path = getenv("PATH");
  if (path == nullptr || name[0] == 0) return false;
  for (const char* dir = path;; ++dir) {
    const char* end = std::strchr(dir, ':');
    int length = static_cast<int>(end ? end - dir : std::strlen(dir));
    int n = dir[0] != '/' ? -1 : std::snprintf(out, capacity, "%.*s/%s", length, dir, name);
    if (n > 0 && n < capacity && look.Accepts(out)) return true;
    if (end == nullptr) return false;
    dir = end;
  }
}

void ToLowerCase(char* name) {
  for (char* c = name; *c != 0; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

// The name on PATH as written, then in lower case, then both without a program extension.
bool FindOnPath(const char* name, char* out, int capacity, LookUp& look) {
  char candidate[MaxPathLength + 1];
  int ext = ProgramExtension(name);
  for (int form = 0; form < 4; ++form) {
    if (form >= 2 && ext < 0) return false;
    if (!CopyName(candidate, sizeof candidate, name)) return false;
    if (form >= 2) candidate[ext] = 0;
    if (form % 2 == 1) ToLowerCase(candidate);
    if (FindOnPathAsWritten(candidate, out, capacity, look)) return true;
  }
  return false;
}

bool MapExecutable(const char* dosName, char* out, int capacity, LookUp& look) {
  int error = 0;
  return MapDosName(dosName, out, capacity, error) && look.Accepts(out);
}

// True when the DOS name stands in the root of drive C: ("C:\AS11.EXE", "\AS11.EXE").
bool InMountRoot(const char* name) {
  const char* rest = HasDrivePrefix(name) ? name + 2 : name;
  if (*rest == '\\') ++rest;
  return std::strchr(rest, '\\') == nullptr;
}

const char* BareName(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  if (slash != nullptr) return slash + 1;
  return HasDrivePrefix(name) ? name + 2 : name;
}

// The host executable for a DOS program name (blanks already cut off the end).
// Returns 0, or the DOS error saying why none could run (2, 5 or 11).
int ResolveProgram(const char* name, char* out, int capacity) {
  LookUp look;
  if (name[0] == 0) return look.Why;
  if (std::strchr(name, '/') != nullptr && !IsDosPath(name))  // a host path: "/usr/bin/nano", "./ed"
    return look.Accepts(name) && CopyName(out, capacity, name) ? ErrNone : look.Why;
  if (!IsDosPath(name)) return FindOnPath(name, out, capacity, look) ? ErrNone : look.Why;  // "vim"
  if (MapExecutable(name, out, capacity, look)) return ErrNone;
  int ext = ProgramExtension(name);
  if (ext >= 0) {  // host programs have no extension
    char stem[MaxPathLength + 1];
    CopyName(stem, sizeof stem, name);
    stem[ext] = 0;
    if (MapExecutable(stem, out, capacity, look)) return ErrNone;
  }
  return InMountRoot(name) && FindOnPath(BareName(name), out, capacity, look) ? ErrNone : look.Why;
}

// ---- The arguments -------------------------------------------------------------

void StoreArgument(const char* text) {
  size_t n = std::strlen(text) + 1;
  if (Launch.ArgumentCount >= MaxArguments + 1 ||
      Launch.ArgumentTextUsed + n > sizeof Launch.ArgumentText) return;
  char* at = Launch.ArgumentText + Launch.ArgumentTextUsed;
  std::memcpy(at, text, n);
  Launch.ArgumentTextUsed += static_cast<int>(n);
  Launch.Arguments[Launch.ArgumentCount++] = at;
}

// The real name of a file in the current directory (the root of drive C:)
// spelt in another case, found as DOS finds names.
bool RealNameInCurrentDirectory(const char* word, char* out, int capacity) {
  struct stat st;
  int error = 0;
  if (std::strchr(word, '/') != nullptr || std::strlen(word) > MaxPathLength || lstat(word, &st) == 0 ||
      !MapDosName(word, out, capacity, error) || lstat(out, &st) != 0)
    return false;
  const char* name = std::strrchr(out, '/');
  if (name != nullptr) std::memmove(out, name + 1, std::strlen(name + 1) + 1);
  return true;
}

void AddArgument(const char* word) {
  static char host[PATH_MAX];
  int error = 0;
  if (IsDosPath(word) && MapDosName(word, host, sizeof host, error)) StoreArgument(host);
  else if (!IsDosPath(word) && RealNameInCurrentDirectory(word, host, sizeof host)) StoreArgument(host);
  else StoreArgument(word);
}

// argv: the program, then the tail cut to 126 and split once at blanks.
void BuildArguments(TextView tail) {
  Launch.ArgumentTextUsed = 0;
  Launch.ArgumentCount = 0;
  StoreArgument(Launch.Executable);
  int length = tail.Length < MaxTailLength ? tail.Length : MaxTailLength;
  char word[MaxTailLength + 1];
  for (int i = 0; i < length;) {
    while (i < length && (tail.Chars[i] == ' ' || tail.Chars[i] == '\t')) ++i;
    int n = 0;
    while (i < length && tail.Chars[i] != ' ' && tail.Chars[i] != '\t') word[n++] = static_cast<char>(tail.Chars[i++]);
    word[n] = 0;
    if (n > 0) AddArgument(word);
  }
  Launch.Arguments[Launch.ArgumentCount] = nullptr;
}

char** CaptureEnvironment() {
  static char term[] = "TERM=dumb";
  static char noColor[] = "NO_COLOR=1";
  int n = 0;
  for (char** e = environ; e != nullptr && *e != nullptr && n < MaxEnvironment; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "NO_COLOR=", 9) != 0) Launch.CaptureEnvironment[n++] = *e;
  Launch.CaptureEnvironment[n++] = term;
  Launch.CaptureEnvironment[n++] = noColor;
  Launch.CaptureEnvironment[n] = nullptr;
  return Launch.CaptureEnvironment;
}

// ---- Around the editor -----------------------------------------------------------

struct SwapRecord {
  bool Swapped = false;              // the host's handling is in place for a child
  struct sigaction SavedInterrupt;   // our SIGINT handling while swapped
  struct sigaction SavedQuit;        // our SIGQUIT handling while swapped
};
SwapRecord Swap;

void RestoreOwnSignals() {
  sigaction(SIGINT, &Swap.SavedInterrupt, nullptr);
  sigaction(SIGQUIT, &Swap.SavedQuit, nullptr);
  Swap.Swapped = false;
}

// ---- Waiting and capturing ---------------------------------------------------------

// A break stops the child before the program ends; a swap left open is closed
// so that the next run of the program starts with its own handlers.
void StopForBreak(ChildProcess& child) {
  child.Stop();
  if (Swap.Swapped) RestoreOwnSignals();
  CheckBreak();
}

// A stop from outside while a captured child runs stops the whole job: the
// child's group with us, and it goes on when we are continued.
void StopWithChild(ChildProcess& child) {
  bool stopsToo = !child.Reaped;
  if (stopsToo) child.Signal(SIGSTOP);
  try {
    CheckBreak();
  } catch (...) {
    if (stopsToo) child.Signal(SIGCONT);  // a break came meanwhile: the child is to end, not to sleep
    throw;
  }
  if (stopsToo) child.Signal(SIGCONT);
}

// Empties the wake-up event when it woke us for something other than a break.
void TakeWake(const pollfd& wake) {
  if ((wake.revents & POLLIN) != 0 && !BreakPending()) DrainWake();
}

// Waits for the child's end, stopping it when a break comes.
void AwaitChild(ChildProcess& child) {
  pollfd fds[2] = {{WakeFd(), POLLIN, 0}, {child.PidFd, POLLIN, 0}};
  while (!child.Wait(0)) {
    if (BreakPending()) StopForBreak(child);
    fds[0].revents = fds[1].revents = 0;
    poll(fds, 2, child.PidFd >= 0 ? -1 : FallbackPollMs);
    TakeWake(fds[0]);
  }
}

inline void Teletype(Registers& r, uint8_t byte) {
  r.AX = static_cast<uint16_t>(0x0E00 | byte);
  r.BX = 0;
  InterruptHandler handler = HandlerInVector(0x10);  // read again for every byte: a hook may step aside
  if (handler != nullptr) handler(r);
}

// Every byte to vector 10h; a host line end (LF alone) becomes the PC's CR LF.
void DeliverTeletype(const uint8_t* bytes, long count, uint8_t& last) {
  Registers r;
  for (long i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (byte == '\n' && last != '\r') Teletype(r, '\r');
    Teletype(r, byte);
    last = byte;
  }
}

// A read of the master. The kernel can report the terminal's end (EIO, every
// writer gone) while the last bytes written still wait for its worker to move
// them to the reader: the last writer pushed them and closed between the
// read's own wait for that worker and its look at the end. Another read waits
// for the worker first, so an end is believed only once reads made after it
// say so too; no pause is needed, and none is paid at the end of every run.
ssize_t ReadMaster(int master, uint8_t* into, size_t size) {
  ssize_t n = read(master, into, size);
  for (int look = 0; look < EndConfirmations && n < 0 && errno == EIO; ++look) {
    n = read(master, into, size);
  }
  return n;
}

// Where the kernel's worker that refills the pseudo-terminal takes the
// reader's core after each read, the terminal is read on a thread of its own
// while the foreground hands the bytes to vector 10h: the refill then runs
// beside the hand-over, not between two reads of the same thread. The reader
// puts bytes at Tail, the foreground takes them from Head; both count from
// the start and only grow.
struct CaptureRingRecord {
  uint8_t Bytes[CaptureRingSize];
  std::atomic<uint64_t> Head{0};
  std::atomic<uint64_t> Tail{0};
  std::atomic<bool> Ended{false};              // the terminal's end (every writer closed it) came after Tail
  std::atomic<bool> ForegroundWaiting{false};  // the foreground sleeps on DataEvent
  std::atomic<bool> ReaderWaiting{false};      // the reader sleeps on RoomEvent for room
  std::atomic<bool> Stop{false};               // the run is over: the reader ends
  int DataEvent = -1;                          // reader to foreground: bytes, or the end
  int RoomEvent = -1;                          // foreground to reader: room, or stop
  int Master = -1;
};
CaptureRingRecord CaptureRing;

void WakeForeground(CaptureRingRecord& ring, bool now) {
  std::atomic_thread_fence(std::memory_order_seq_cst);  // Tail or Ended is seen before the flag is read
  if (!ring.ForegroundWaiting.load(std::memory_order_relaxed)) return;
  if (!now && ring.Tail.load(std::memory_order_relaxed) - ring.Head.load(std::memory_order_relaxed) < CaptureWakeBytes) return;
  if (ring.ForegroundWaiting.exchange(false)) SignalEvent(ring.DataEvent);
}

void ReadCaptureTerminal() {
  CaptureRingRecord& ring = CaptureRing;
  pollfd fds[2] = {{ring.Master, POLLIN, 0}, {ring.RoomEvent, POLLIN, 0}};
  while (!ring.Stop.load(std::memory_order_relaxed)) {
    uint64_t tail = ring.Tail.load(std::memory_order_relaxed);
    uint64_t room = CaptureRingSize - (tail - ring.Head.load(std::memory_order_acquire));
    if (room == 0) {
      ring.ReaderWaiting.store(true);
      std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with TakeCaptured's
      if (ring.Head.load() + CaptureRingSize == tail && !ring.Stop.load()) {
        pollfd wait = {ring.RoomEvent, POLLIN, 0};
        poll(&wait, 1, -1);
        DrainEvent(ring.RoomEvent);
      }
      ring.ReaderWaiting.store(false);
      continue;
    }
    uint32_t at = static_cast<uint32_t>(tail % CaptureRingSize);
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>({room, CaptureRingSize - at, CaptureReadMax}));
    ssize_t n = ReadMaster(ring.Master, ring.Bytes + at, run);
    if (n > 0) {
      ring.Tail.store(tail + static_cast<uint64_t>(n), std::memory_order_release);
      WakeForeground(ring, false);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      WakeForeground(ring, true);  // a pause: the foreground has what came
      fds[0].revents = fds[1].revents = 0;
      poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) DrainEvent(ring.RoomEvent);
    } else {
      ring.Ended.store(true);
      WakeForeground(ring, true);
      return;
    }
  }
}

// A reader thread pays only where it has a core of its own beside the
// foreground, the program writing and the kernel's worker refilling the
// terminal; on fewer cores it only takes their time.
bool ReaderThreadPays() {
  cpu_set_t cores;
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 3;
}

// How often the kernel has taken this thread's core from it.
long Preemptions() {
  rusage use{};
  return getrusage(RUSAGE_THREAD, &use) == 0 ? use.ru_nivcsw : 0;
}

// The reader thread of one captured run: started before the child, stopped
// and joined on every way out of the run.
struct CaptureReader {
  pthread_t Thread{};
  bool Started = false;

  bool Start(int master) {
    CaptureRingRecord& ring = CaptureRing;
    if (ring.DataEvent < 0) ring.DataEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ring.RoomEvent < 0) ring.RoomEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ring.DataEvent < 0 || ring.RoomEvent < 0) return false;
    DrainEvent(ring.DataEvent);
    DrainEvent(ring.RoomEvent);
    ring.Head.store(0);
    ring.Tail.store(0);
    ring.Ended.store(false);
    ring.Stop.store(false);
    ring.ForegroundWaiting.store(false);
    ring.ReaderWaiting.store(false);
    ring.Master = master;
    // Signals stay with the foreground, which handles them.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    Started = pthread_create(&Thread, nullptr, [](void*) -> void* { ReadCaptureTerminal(); return nullptr; }, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return Started;
  }
  ~CaptureReader() {
    if (!Started) return;
    CaptureRing.Stop.store(true);
    SignalEvent(CaptureRing.RoomEvent);
    pthread_join(Thread, nullptr);
  }
};

uint8_t CaptureChunkBuffer[CaptureChunk];

// Hands what the master holds to vector 10h, reading on until it is empty: the
// poll comes only then, not once a chunk. Returns the bytes read, or -1 once
// every writer has closed the terminal (EIO).
long DrainMaster(int master, uint8_t& last, int& reads) {
  long total = 0;
  reads = 0;
  for (int round = 0; round < ChunksPerRound; ++round) {
    ssize_t n = ReadMaster(master, CaptureChunkBuffer, sizeof CaptureChunkBuffer);
    if (n > 0) {
      DeliverTeletype(CaptureChunkBuffer, n, last);
      total += n;
      ++reads;
    } else if (n < 0 && errno == EINTR) {
      --round;
    } else if (n < 0 && errno == EAGAIN) {
      return total;
    } else {
      return -1;
    }
  }
  return total;
}

// Hands what the reader has put in the ring to vector 10h, up to a round's
// worth. Returns the bytes handed on, or -1 once the ring is empty and every
// writer has closed the terminal.
long TakeCaptured(uint8_t& last) {
  CaptureRingRecord& ring = CaptureRing;
  uint64_t head = ring.Head.load(std::memory_order_relaxed);
  uint64_t tail = ring.Tail.load(std::memory_order_acquire);
  if (head == tail) {
    if (!ring.Ended.load()) return 0;
    tail = ring.Tail.load(std::memory_order_acquire);  // what came before the end
    if (head == tail) return -1;
  }
  if (tail - head > CaptureRoundBytes) tail = head + CaptureRoundBytes;
  long total = static_cast<long>(tail - head);
  while (head != tail) {
    uint32_t at = static_cast<uint32_t>(head % CaptureRingSize);
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(tail - head, CaptureRingSize - at));
    DeliverTeletype(ring.Bytes + at, run, last);
    head += run;
  }
  ring.Head.store(head, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);  // the room is seen before the flag is read
  if (ring.ReaderWaiting.load(std::memory_order_relaxed)) SignalEvent(ring.RoomEvent);
  return total;
}

// Before the foreground sleeps: true when it may (nothing to take, the reader will say when).
bool MaySleepForCapture() {
  CaptureRingRecord& ring = CaptureRing;
  ring.ForegroundWaiting.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with WakeForeground's
  if (ring.Tail.load() != ring.Head.load(std::memory_order_relaxed) || ring.Ended.load()) {
    ring.ForegroundWaiting.store(false);
    return false;
  }
  return true;
}

// After the foreground's wait: it is awake, and the reader's word (if any) is taken.
void EndCaptureWait(const pollfd& data) {
  CaptureRing.ForegroundWaiting.store(false);
  if (data.revents & POLLIN) DrainEvent(CaptureRing.DataEvent);
}

// How long to wait for more output: for ever while the program runs; once it
// has ended, only while output keeps coming (a background child may hold the terminal).
int CaptureWaitMs(const ChildProcess& child, long endedAt, long lastOutputAt) {
  if (!child.Reaped) return child.PidFd >= 0 ? -1 : FallbackPollMs;
  long now = MonotonicMs();
  long quiet = CaptureQuietMs - (now - (lastOutputAt > endedAt ? lastOutputAt : endedAt));
  long limit = CaptureDrainLimitMs - (now - endedAt);
  long wait = quiet < limit ? quiet : limit;
  return wait > 0 ? static_cast<int>(wait) : 0;
}

// The line a long captured run shows (SetRunningNotice), and the cells it covers.
struct RunningNoticeRecord {
  int Row = 0;
  const char* Text = nullptr;
  bool Shown = false;
  uint8_t Under[2 * ScreenWidth];
};
RunningNoticeRecord Notice;

void ShowRunningNotice() {
  if (Notice.Text == nullptr || Notice.Shown || Notice.Row < 1 || Notice.Row > ScreenHeight) return;
  uint8_t* row = ScreenImage() + 2 * ScreenWidth * (Notice.Row - 1);
  std::memcpy(Notice.Under, row, sizeof Notice.Under);
  int length = static_cast<int>(std::strlen(Notice.Text));
  if (length > ScreenWidth) length = ScreenWidth;
  int column = (ScreenWidth - length) / 2;
  for (int i = 0; i < length; ++i) row[2 * (column + i)] = static_cast<uint8_t>(Notice.Text[i]);  // in the colours there
  Notice.Shown = true;
  RenderConsole();
}

// On every way out of RunProgram the cells come back (the next frame shows
// them) and the notice is forgotten: it serves one run.
struct RunningNoticeGuard {
  ~RunningNoticeGuard() {
    if (Notice.Shown) std::memcpy(ScreenImage() + 2 * ScreenWidth * (Notice.Row - 1), Notice.Under, sizeof Notice.Under);
    Notice = RunningNoticeRecord{};
  }
};

// A Ctrl-C typed while a captured program runs stops it as a shell would: the
// terminal's interrupt character first, then SIGTERM, then SIGKILL, each after
// a grace time. The program's output is still read to its end.
struct InterruptRecord {
  int Step = 0;       // 0 none typed, 1 interrupt character sent, 2 SIGTERM sent, 3 SIGKILL sent
  long StepAt = 0;    // when the last step was taken
};

void TakeStep(InterruptRecord& stop, int master, const ChildProcess& child) {
  ++stop.Step;
  stop.StepAt = MonotonicMs();
  if (stop.Step == 1) {
    termios mode;
    uint8_t interrupt = tcgetattr(master, &mode) == 0 && mode.c_cc[VINTR] != _POSIX_VDISABLE ? mode.c_cc[VINTR] : 3;
    if (write(master, &interrupt, 1) == 1) return;
    ++stop.Step;  // no way to type it: SIGTERM at once
  }
  child.Signal(stop.Step == 2 ? SIGTERM : SIGKILL);
}

// Who reads the terminal. The foreground reads it itself: the kernel's worker
// refills it on another core while the foreground hands the bytes read on, so
// the foreground seldom waits. Some kernels run that worker on the reader's
// own core instead, taking it after nearly every read; once a run of reads
// shows that, the reading goes to a thread of its own, where the worker may
// take its core while the foreground hands on what came.
struct CaptureReading {
  CaptureReader& Reader;
  bool MayHandOver;          // there is a core for a reader thread, and it has not been tried yet
  bool Threaded = false;     // the reader thread reads: the foreground takes from the ring
  long ReadsDone = 0;        // the foreground's reads so far
  int ReadsSinceLook = 0;    // ... since Preemptions() was last looked at
  long PreemptedBefore = 0;  // what it said then

  CaptureReading(CaptureReader& reader, bool mayHandOver)
      : Reader(reader), MayHandOver(mayHandOver), PreemptedBefore(mayHandOver ? Preemptions() : 0) {}

  // After a round of the foreground's reads: true when the reading went to
  // the thread now. The look costs a system call: one per CrowdedReads reads.
  bool HandOverIfCrowded(int master, int reads) {
    if (!MayHandOver) return false;
    ReadsDone += reads;
    ReadsSinceLook += reads;
    bool forced = CaptureHandOverAfterReads >= 0 && ReadsDone >= CaptureHandOverAfterReads;
    if (ReadsSinceLook < CrowdedReads && !forced) return false;
    long preempted = Preemptions();
    bool crowded = ReadsSinceLook >= CrowdedReads && (preempted - PreemptedBefore) * ReadsPerPreemption >= ReadsSinceLook;
    PreemptedBefore = preempted;
    ReadsSinceLook = 0;
    if (!crowded && !forced) return false;
    MayHandOver = false;  // one try: the thread reads from now on, or the foreground goes on
    Threaded = Reader.Start(master);
    return Threaded;
  }
};

// Reads the child's output until the terminal's end (or the program's end and a
// quiet moment), handing every byte to vector 10h.
void PumpCapture(int master, ChildProcess& child, CaptureReading& reading) {
  bool& threaded = reading.Threaded;
  uint8_t last = 0;
  long startedAt = MonotonicMs(), endedAt = -1, lastOutputAt = -1;
  InterruptRecord stop;
  bool keyboardGone = false;  // it hung up or closed: not watched any more, so no poll returns at once for ever
  pollfd fds[4] = {{master, POLLIN, 0}, {WakeFd(), POLLIN, 0}, {child.PidFd, POLLIN, 0}, {KeyboardFd(), POLLIN, 0}};
  for (;;) {
    int reads = 0;
    long got = threaded ? TakeCaptured(last) : DrainMaster(master, last, reads);
    if (got < 0) return;
    if (reading.HandOverIfCrowded(master, reads)) fds[0].fd = CaptureRing.DataEvent;
    long now = MonotonicMs();
    if (got > 0) lastOutputAt = now;
    // While output flows, the end is looked for only once the pidfd says so.
    bool mayHaveEnded = child.PidFd < 0 || got == 0 || (fds[2].revents & POLLIN) != 0;
    if (!child.Reaped && mayHaveEnded && child.Wait(0)) endedAt = now;
    if (BreakPending()) StopForBreak(child);
    if (JobStopPending()) StopWithChild(child);
    int wait = CaptureWaitMs(child, endedAt, lastOutputAt);
    if (child.Reaped && wait == 0) return;
    if ((fds[3].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) keyboardGone = true;
    if (!child.Reaped) {
      if ((fds[3].revents & POLLIN) != 0 && TakeTypedInterrupt() && stop.Step == 0) {
        LastProgramInterrupted = true;
        TakeStep(stop, master, child);
      }
      else if (stop.Step > 0 && stop.Step < 3 && now - stop.StepAt >= ChildStopGraceMs) TakeStep(stop, master, child);
      if (now - startedAt >= RunningNoticeMs) ShowRunningNotice();
      long due = stop.Step > 0 && stop.Step < 3 ? stop.StepAt + ChildStopGraceMs
                 : !Notice.Shown && Notice.Text != nullptr ? startedAt + RunningNoticeMs : -1;
      if (due >= 0 && (wait < 0 || due - now < wait)) wait = due > now ? static_cast<int>(due - now) : 0;
    }
    fds[2].fd = child.Reaped ? -1 : child.PidFd;  // an ended child's pidfd stays readable
    fds[3].fd = child.Reaped || keyboardGone ? -1 : KeyboardFd();
    for (pollfd& f : fds) f.revents = 0;
    if (threaded && (got > 0 || !MaySleepForCapture())) wait = 0;  // more may be there: a glance only
    poll(fds, 4, wait);
    if (threaded) EndCaptureWait(fds[0]);
    TakeWake(fds[1]);
  }
}

// The pseudo-terminal a captured child writes to: 80 x 25, no output processing.
struct CapturePty {
  int Master = -1;
  int Slave = -1;  // held only until the child has it, so that its end is our end of file
  char SlaveName[64] = {};

  CapturePty() = default;
  CapturePty(const CapturePty&) = delete;
  CapturePty& operator=(const CapturePty&) = delete;
  ~CapturePty() {
    if (Slave >= 0) close(Slave);
    if (Master >= 0) close(Master);
  }
};

bool OpenCapturePty(CapturePty& pty) {
  pty.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.Master < 0 || grantpt(pty.Master) != 0 || unlockpt(pty.Master) != 0 ||
      ptsname_r(pty.Master, pty.SlaveName, sizeof pty.SlaveName) != 0)
    return false;
  pty.Slave = open(pty.SlaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode;
  if (pty.Slave < 0 || tcgetattr(pty.Slave, &mode) != 0) return false;
  mode.c_oflag &= ~(OPOST | ONLCR);  // bytes pass as written: we add the CR of a line end ourselves
  mode.c_lflag &= ~(ECHO | ECHONL);  // nothing typed comes back (stdin is /dev/null anyway)
  if (tcsetattr(pty.Slave, TCSANOW, &mode) != 0) return false;
  winsize size{};
  size.ws_row = ScreenHeight;
  size.ws_col = ScreenWidth;
  ioctl(pty.Slave, TIOCSWINSZ, &size);
  return fcntl(pty.Master, F_SETFL, fcntl(pty.Master, F_GETFL) | O_NONBLOCK) == 0;
}

int RunCaptured() {
  CapturePty pty;
  if (!OpenCapturePty(pty)) return ErrTooManyFiles;
  CaptureReader reader;  // declared before the child: the child is reaped, then the reader stops
  CaptureReading reading(reader, ReaderThreadPays() || CaptureHandOverAfterReads >= 0);
  ChildProcess child;
  {
    // A session of its own makes the terminal the child's controlling one and
    // the child a process group we can stop as a whole.
    SpawnSetup spawn(POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&spawn.Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.Actions, 1, pty.SlaveName, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&spawn.Actions, 1, 2);
    pid_t pid;
    int error = posix_spawn(&pid, Launch.Executable, &spawn.Actions, &spawn.Attributes, Launch.Arguments,
                            CaptureEnvironment());
    if (error != 0) return DosErrorOfSpawn(error);
    child.Attach(pid, true);
  }
  close(pty.Slave);
  pty.Slave = -1;
  PumpCapture(pty.Master, child, reading);
  AwaitChild(child);
  return ErrNone;
}

int RunInherited() {
  ChildProcess child;
  {
    SpawnSetup spawn(0);
    pid_t pid;
    int error = posix_spawn(&pid, Launch.Executable, &spawn.Actions, &spawn.Attributes, Launch.Arguments, environ);
    if (error != 0) return DosErrorOfSpawn(error);
    child.Attach(pid, false);
  }
  AwaitChild(child);
  return ErrNone;
}

}  // namespace

int RunProgram(TextView path, TextView tail) {
  RunningNoticeGuard notice;
  char name[MaxPathLength + 1];
  int length = path.Length < MaxPathLength ? path.Length : MaxPathLength;
  while (length > 0 && path.Chars[length - 1] == ' ') --length;
  std::memcpy(name, path.Chars, length);
  name[length] = 0;
  LastProgramStatus = -1;
  LastProgramInterrupted = false;
  int why = ResolveProgram(name, Launch.Executable, sizeof Launch.Executable);
  if (why != ErrNone) return why;
  BuildArguments(tail);
  bool captured = GetInterruptVector(0x10) != BiosVideoService;
  if (!captured) return RunInherited();
  int result = RunCaptured();
  NoteForegroundResumed();  // else the window drawn after the run goes out in two frames, the second one held back
  return result;
}

bool ProgramEndedByCtrlC() { return LastProgramInterrupted; }

int ProgramEndSignal() { return LastProgramStatus >= 0 && WIFSIGNALED(LastProgramStatus) ? WTERMSIG(LastProgramStatus) : 0; }

void SetRunningNotice(int row, const char* text) {
  Notice.Row = row;
  Notice.Text = text;
}

void SwapSystemVectors() {
  if (Swap.Swapped) {
    RestoreOwnSignals();
    ConsoleBackend().Resume();
    RepaintConsole();
    return;
  }
  ConsoleBackend().Suspend();
  // Like system(3): the break keys belong to the child while we wait for it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &Swap.SavedInterrupt);
  sigaction(SIGQUIT, &ignore, &Swap.SavedQuit);
  Swap.Swapped = true;
}
