// The printer channel LPT1, carried by POSIX. KORVANEL_LPT1 names the host
// printer: a device, a file (appended to, so earlier jobs stay), or "|command"
// whose standard input takes the job (by default the CUPS raw queue "lp -o
// raw", split at blanks, no shell). The channel opens at its first byte, so
// starting never fails; a printer that cannot be reached fails the write with
// the DOS error of a printer that is off. A spooler's job is handed over by
// closing its pipe once the channel has been idle a while, and at exit. A
// command's exit status and standard error are read: a failed job stops the
// program with error 160 and the command's words, as soon as it is known
// (never waited for while idle; at exit each command gets a bounded time and
// is then stopped).
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock_internal.h"
#include "platform/program.h"
#include "platform/program_internal.h"
#include "platform/programs.h"
#include "platform/programs_internal.h"

extern char** environ;

TextFile PrinterDevice;
int PrinterStallLimitMs = 30000;

namespace {

constexpr int PrinterRetryMs = 20;   // a busy device that cannot be polled is tried again after this
constexpr int MaxHandedJobs = 16;    // handed-over jobs whose command still runs
constexpr int SaidCapacity = 400;    // what a command writes on its standard error that is kept
constexpr int JobPollMs = 20;        // without a pidfd, how often a command's end is looked for

// One spooler command and its job. Its standard error is read as it comes, so
// that a chatty command never blocks, and its first bytes are kept to be shown.
struct PrintJob {
  bool Used = false;     // the record holds a job not yet settled
  long HandedAtMs = 0;   // when its input was closed
  pid_t Pid = -1;
  int PidFd = -1;        // readable once the command has ended (-1: none)
  int ErrorFd = -1;      // the read end of its standard error (-1: closed)
  int Status = 0;        // its wait status, once reaped
  bool Stopped = false;  // it did not finish in time and was stopped
  int SaidLength = 0;
  char Said[SaidCapacity];
};

struct PrinterChannelRecord {
  int Fd = -1;              // the open device, file, or pipe to the spooler command
  bool Device = false;      // a character device: its status can tell paper out
  bool DiskFile = false;    // a regular file: a full disk is a disk error
  PrintJob Current;         // the command reading the pipe (Pid -1: none)
  PrintJob Handed[MaxHandedJobs];  // jobs handed over whose command has not been seen to end
  long LastWriteMs = 0;     // when bytes last went out
  char Command[256];        // the command as KORVANEL_LPT1 gives it, for the messages
  char Words[256];          // the command's words, each NUL-terminated
  char* Argv[33];           // the command's argument vector
};
PrinterChannelRecord Printer;

// Writes wait in poll, where a break can reach them, rather than blocked in write(2).
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// ---- The commands' ends ------------------------------------------------------------

// Takes what the command has written on its standard error so far.
void ListenTo(PrintJob& job) {
  char chunk[512];
  while (job.ErrorFd >= 0) {
    ssize_t n = read(job.ErrorFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      CloseFd(job.ErrorFd);
      return;
    }
    int keep = static_cast<int>(n) < SaidCapacity - job.SaidLength ? static_cast<int>(n) : SaidCapacity - job.SaidLength;
    std::memcpy(job.Said + job.SaidLength, chunk, keep);
    job.SaidLength += keep;
  }
}

// True once the command has ended (reaped, its last words taken).
bool HasEnded(PrintJob& job) {
  ListenTo(job);
  if (job.Pid <= 0) return true;
  pid_t done = waitpid(job.Pid, &job.Status, WNOHANG);
  if (done != job.Pid && !(done < 0 && errno == ECHILD)) return false;
  job.Pid = -1;
  CloseFd(job.PidFd);
  ListenTo(job);  // what it wrote just before its end
  CloseFd(job.ErrorFd);  // a child it left behind may hold the pipe: it is not waited for
  return true;
}

bool Failed(const PrintJob& job) {
  return job.Stopped || !WIFEXITED(job.Status) || WEXITSTATUS(job.Status) != 0;
}

bool Running(const PrintJob& job) { return job.Pid > 0; }

// Stops a command that did not finish in time, with what it may have started.
void StopJob(PrintJob& job) {
  if (!Running(job)) return;
  kill(-job.Pid, SIGTERM);
  if (!WaitForChildExit(job.Pid, job.PidFd, ChildStopGraceMs, job.Status)) {
    kill(-job.Pid, SIGKILL);
    WaitForChildExit(job.Pid, job.PidFd, -1, job.Status);
  }
  job.Pid = -1;
  job.Stopped = true;
  CloseFd(job.PidFd);
  ListenTo(job);
  CloseFd(job.ErrorFd);
}

// Appends text to out (of capacity bytes), keeping it a C string.
void AppendNote(char* out, int capacity, const char* text) {
  int used = static_cast<int>(std::strlen(out));
  std::snprintf(out + used, capacity - used, "%s", text);
}

// What the user reads after the error line: the command's own words, made
// safe for the terminal, or else what became of it.
void ExplainFailure(const PrintJob& job) {
  char note[SaidCapacity + 320] = "";
  int used = 0;
  for (int i = 0; i < job.SaidLength && used < SaidCapacity; ++i) {
    uint8_t c = static_cast<uint8_t>(job.Said[i]);
    if (c == '\t') c = ' ';
    if (c == '\n' || c >= 0x20) note[used++] = static_cast<char>(c);  // control sequences do not reach the terminal
  }
  while (used > 0 && (note[used - 1] == '\n' || note[used - 1] == ' ')) --used;
  note[used] = 0;
  char own[320] = "";
  if (job.Stopped)
    std::snprintf(own, sizeof own, "%s: travail non fini en %d s, commande arretee", Printer.Command,
                  PrinterHandOverMs / 1000);
  else if (used == 0 && WIFEXITED(job.Status))
    std::snprintf(own, sizeof own, "%s: code de sortie %d", Printer.Command, WEXITSTATUS(job.Status));
  else if (used == 0 && WIFSIGNALED(job.Status))
    std::snprintf(own, sizeof own, "%s: arretee par le signal %d", Printer.Command, WTERMSIG(job.Status));
  if (own[0] != 0 && used > 0) AppendNote(note, sizeof note, "\n");
  AppendNote(note, sizeof note, own);
  SetStopDetail(ErrDeviceWriteFault, note);
}

void ForgetJob(PrintJob& job) {
  CloseFd(job.PidFd);
  CloseFd(job.ErrorFd);
  job = PrintJob{};
}

// A failed job stops the program as a printer that is off does.
[[noreturn]] void ReportFailedJob(PrintJob& job) {
  ExplainFailure(job);
  ForgetJob(job);
  RunTimeError(ErrDeviceWriteFault);
}

// The job is handed over: its pipe closed, its command left to finish on its own.
void HandOver() {
  CloseFd(Printer.Fd);
  if (!Printer.Current.Used) return;
  PrintJob* slot = nullptr;
  for (PrintJob& job : Printer.Handed)
    if (!job.Used) slot = &job;
  PrintJob stopped;
  if (slot == nullptr) {  // every slot holds a command that has not ended: the oldest has had its time
    slot = &Printer.Handed[0];
    for (PrintJob& job : Printer.Handed)
      if (job.HandedAtMs < slot->HandedAtMs) slot = &job;
    StopJob(*slot);
    stopped = *slot;
  }
  *slot = Printer.Current;
  slot->HandedAtMs = MonotonicMs();
  Printer.Current = PrintJob{};
  if (stopped.Used) ReportFailedJob(stopped);
}

// Looks at the handed-over jobs without waiting; the first failed one stops the program.
void CheckHandedJobs() {
  for (PrintJob& job : Printer.Handed) {
    if (!job.Used || !HasEnded(job)) continue;
    if (Failed(job)) ReportFailedJob(job);
    ForgetJob(job);
  }
}

// Waits until every handed-over command has ended or the deadline has passed.
void AwaitHandedJobs(long deadline) {
  pollfd fds[2 * MaxHandedJobs];
  for (;;) {
    int n = 0;
    bool withoutPidFd = false;
    for (PrintJob& job : Printer.Handed) {
      if (!job.Used || HasEnded(job)) continue;
      withoutPidFd = withoutPidFd || job.PidFd < 0;
      fds[n++] = {job.PidFd, POLLIN, 0};
      fds[n++] = {job.ErrorFd, POLLIN, 0};
    }
    long left = deadline - MonotonicMs();
    if (n == 0 || left <= 0) return;
    poll(fds, n, static_cast<int>(withoutPidFd && left > JobPollMs ? JobPollMs : left));
  }
}

// At the end: every command gets until the deadline to finish, then is stopped.
// Returns the first failed job (its record kept for the report), or nullptr.
PrintJob* FinishEveryJob(long deadline) {
  AwaitHandedJobs(deadline);
  PrintJob* failed = nullptr;
  for (PrintJob& job : Printer.Handed) {
    if (!job.Used) continue;
    StopJob(job);
    if (failed == nullptr && Failed(job)) failed = &job;
    else ForgetJob(job);
  }
  return failed;
}

// The current command ended while its job was still open: its job is lost
// when it failed or left bytes unread; it is over either way.
bool CurrentCommandFailed() {
  if (!Printer.Current.Used || !HasEnded(Printer.Current)) return false;
  int unread = 0;
  if (Printer.Fd >= 0) ioctl(Printer.Fd, FIONREAD, &unread);
  CloseFd(Printer.Fd);
  if (Failed(Printer.Current) || unread > 0) return true;
  ForgetJob(Printer.Current);
  return false;
}

// "lp -o raw": split once at blanks, no shell.
int SplitCommand(const char* command) {
  std::snprintf(Printer.Command, sizeof Printer.Command, "%s", command);
  int words = 0, used = 0;
  const char* c = command;
  while (*c != 0 && words < 32) {
    while (*c == ' ' || *c == '\t') ++c;
    if (*c == 0) break;
    Printer.Argv[words++] = Printer.Words + used;
    while (*c != 0 && *c != ' ' && *c != '\t' && used < static_cast<int>(sizeof Printer.Words) - 1) Printer.Words[used++] = *c++;
    Printer.Words[used++] = 0;
    while (*c != 0 && *c != ' ' && *c != '\t') ++c;  // what did not fit
    if (used >= static_cast<int>(sizeof Printer.Words)) break;
  }
  Printer.Argv[words] = nullptr;
  return words;
}

int StartSpoolerCommand(const char* command) {
  int input[2], errors[2];
  if (SplitCommand(command) == 0 || pipe2(input, O_CLOEXEC) != 0) return ErrDeviceWriteFault;
  if (pipe2(errors, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return ErrDeviceWriteFault;
  }
  // Its own process group: a Ctrl-C meant for the editor does not cancel a print job.
  SpawnSetup spawn(POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_adddup2(&spawn.Actions, input[0], 0);
  posix_spawn_file_actions_addopen(&spawn.Actions, 1, "/dev/null", O_WRONLY, 0);  // "request id is ..." would land on our screen
  posix_spawn_file_actions_adddup2(&spawn.Actions, errors[1], 2);
  pid_t pid;
  int error = posix_spawnp(&pid, Printer.Argv[0], &spawn.Actions, &spawn.Attributes, Printer.Argv, environ);
  close(input[0]);
  close(errors[1]);
  if (error != 0) {
    close(input[1]);
    close(errors[0]);
    char note[320];
    std::snprintf(note, sizeof note, "%s: %s", Printer.Argv[0],
                  error == ENOENT ? "commande introuvable" : "commande impossible a lancer");
    SetStopDetail(ErrDeviceWriteFault, note);
    return ErrDeviceWriteFault;
  }
  Printer.Fd = input[1];
  SetNonBlocking(Printer.Fd);
  SetNonBlocking(errors[0]);
  Printer.Current = PrintJob{};
  Printer.Current.Used = true;
  Printer.Current.Pid = pid;
  Printer.Current.PidFd = OpenPidFd(pid);
  Printer.Current.ErrorFd = errors[0];
  return ErrNone;
}

int OpenPrinterPath(const char* path) {
  struct stat st;
  bool exists = stat(path, &st) == 0;
  bool device = exists && S_ISCHR(st.st_mode);
  // A named pipe nobody reads would hold the open for ever: it is a printer that is off.
  int pipeFlag = exists && S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0;
  // A file is appended to, so that what earlier runs sent stays in it.
  int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | pipeFlag | (device ? 0 : O_CREAT | O_APPEND), 0666);
  if (fd < 0) {
    // The user mistyped KORVANEL_LPT1 more often than the printer is off: say which path and why.
    int error = errno;
    const char* why = error == ENOENT || error == ENOTDIR ? "chemin introuvable"
                      : error == EACCES || error == EPERM || error == EROFS ? "acces refuse"
                      : error == ENXIO ? "personne ne lit"
                      : error == EISDIR ? "c'est un repertoire"
                                        : "ouverture impossible";
    char note[320];
    std::snprintf(note, sizeof note, "%s: %s", path, why);
    SetStopDetail(ErrDeviceWriteFault, note);
    return ErrDeviceWriteFault;
  }
  Printer.Fd = fd;
  SetNonBlocking(fd);
  Printer.Device = device;
  Printer.DiskFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return ErrNone;
}

int OpenPrinterChannel() {
  const char* target = getenv("KORVANEL_LPT1");
  if (target == nullptr || target[0] == 0) target = "|lp -o raw";
  Printer.Device = Printer.DiskFile = false;
  return target[0] == '|' ? StartSpoolerCommand(target + 1) : OpenPrinterPath(target);
}

bool PaperOut() {
  int status = 0;
  return Printer.Device && ioctl(Printer.Fd, LPGETSTATUS, &status) == 0 && (status & LP_POUTPA) != 0;
}

int PrinterErrorOf(int error) {
  if (Printer.DiskFile && (error == ENOSPC || error == EDQUOT || error == EFBIG)) return ErrDiskFull;
  return PaperOut() ? ErrPrinterOutOfPaper : ErrDeviceWriteFault;
}

// Waits until the printer may take more bytes; false at once when a break
// came or the printer has taken nothing for PrinterStallLimitMs (it is off or
// off line). A device that cannot be polled says "writable" at once although
// it just refused: then the wait is a plain pause, so a busy printer is never spun on.
bool AwaitPrinterRoom(bool refusedAfterWritable, long stalledSince) {
  long left = PrinterStallLimitMs - (MonotonicMs() - stalledSince);
  if (BreakPending() || left <= 0) return false;
  int wait = static_cast<int>(refusedAfterWritable && left > PrinterRetryMs ? PrinterRetryMs : left);
  pollfd fds[2] = {{refusedAfterWritable ? -1 : Printer.Fd, POLLOUT, 0}, {WakeFd(), POLLIN, 0}};
  poll(fds, 2, wait);
  if ((fds[1].revents & POLLIN) != 0 && !BreakPending()) DrainWake();
  return true;
}

// Writes every byte, waiting while the printer is busy. Returns 0 or the
// DOS error, with the host's reason in error.
int WriteEveryByte(const uint8_t* bytes, int count, int& error) {
  bool waited = false;
  long progressAt = MonotonicMs();
  while (count > 0) {
    ssize_t n = write(Printer.Fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<int>(n);
      waited = false;
      progressAt = MonotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (AwaitPrinterRoom(waited, progressAt)) {
        waited = true;
        continue;
      }
      error = BreakPending() ? EINTR : ETIMEDOUT;  // cut short: a break is then ended by the caller
    } else {
      error = n < 0 ? errno : EIO;
    }
    return PrinterErrorOf(error);
  }
  return ErrNone;
}

// A reader that went away is an error, never a SIGPIPE.
int WriteAll(const uint8_t* bytes, int count, int& error) {
  sigset_t brokenPipe, previous;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  int result = WriteEveryByte(bytes, count, error);
  if (error == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
    timespec now{};
    sigtimedwait(&brokenPipe, nullptr, &now);  // the SIGPIPE this write raised, taken while still blocked
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

// After a failed write the command's job is over. A command that closed its
// input is ending: its own word on it is awaited for the hand-over time; one
// that stopped reading is stopped at once.
void SettleFailedCommand(bool inputClosed) {
  CloseFd(Printer.Fd);
  PrintJob& job = Printer.Current;
  if (!job.Used) return;
  long deadline = MonotonicMs() + (inputClosed ? PrinterHandOverMs : 0);
  while (!HasEnded(job) && MonotonicMs() < deadline) {
    pollfd fds[2] = {{job.PidFd, POLLIN, 0}, {job.ErrorFd, POLLIN, 0}};
    poll(fds, 2, JobPollMs);
  }
  StopJob(job);
  if (job.SaidLength > 0 || Failed(job)) ExplainFailure(job);
  ForgetJob(job);
}

}  // namespace

void OpenPrinterDevice() {
  DiscardPrinterJobs();  // a channel left by an earlier run in this process
  AssignFile(PrinterDevice, "LPT1");
  RewriteFile(PrinterDevice);
  TakeIoResult();  // the device form cannot fail; the printer is reached at its first byte
}

void FlushPrinterChannel(bool force) {
  if (force) {
    HandOver();
    PrintJob* failed = FinishEveryJob(MonotonicMs() + PrinterHandOverMs);
    if (failed != nullptr) ReportFailedJob(*failed);
    return;
  }
  if (CurrentCommandFailed()) ReportFailedJob(Printer.Current);
  if (Printer.Fd >= 0 && Printer.Current.Used && MonotonicMs() - Printer.LastWriteMs >= PrinterIdleMs) HandOver();
  CheckHandedJobs();
}

void DiscardPrinterJobs() {
  HandOver();
  PrintJob* failed = FinishEveryJob(MonotonicMs() + PrinterHandOverMs);
  if (failed != nullptr) ForgetJob(*failed);
}

int PrinterChannelWrite(const uint8_t* bytes, int count) {
  if (count <= 0) return ErrNone;
  bool lost = CurrentCommandFailed();
  if (!lost && Printer.Fd < 0) {
    int error = OpenPrinterChannel();
    if (error != ErrNone) return error;
  }
  int hostError = 0;
  int error = lost ? ErrDeviceWriteFault : WriteAll(bytes, count, hostError);
  CheckBreak();  // a break that cut the write short ends the program now
  if (error != ErrNone) {
    SettleFailedCommand(hostError == EPIPE);
    return error;  // the next write tries the printer afresh
  }
  Printer.LastWriteMs = MonotonicMs();
  return ErrNone;
}
