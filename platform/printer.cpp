// The printer channel LPT1, carried by POSIX. KORVANEL_LPT1 names the host
// printer: a device, a file (appended to, so earlier jobs stay), or "|command"
// whose standard input takes the job (by default the CUPS raw queue "lp -o
// raw", split at blanks, no shell). The channel opens at its first byte, so
// starting never fails; a printer that cannot be reached fails the write with
// the DOS error of a printer that is off. A spooler's job is handed over by
// closing its pipe once the channel has been idle a while, and at exit.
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

#include "platform/clock_internal.h"
#include "platform/program.h"
#include "platform/program_internal.h"
#include "platform/programs.h"
#include "platform/programs_internal.h"

extern char** environ;

TextFile PrinterDevice;
int PrinterStallLimitMs = 30000;

namespace {

struct PrinterChannelRecord {
  int Fd = -1;              // the open device, file, or pipe to the spooler command
  bool Device = false;      // a character device: its status can tell paper out
  bool DiskFile = false;    // a regular file: a full disk is a disk error
  pid_t Command = -1;       // the spooler command reading the pipe
  int CommandFd = -1;       // its pidfd (-1: none)
  pid_t Straggler = -1;     // a handed-over command still finishing its job
  long LastWriteMs = 0;     // when bytes last went out
  char Words[256];          // the command's words, each NUL-terminated
  char* Argv[33];           // the command's argument vector
};
PrinterChannelRecord Printer;

constexpr int PrinterRetryMs = 20;  // a busy device that cannot be polled is tried again after this

// Writes wait in poll, where a break can reach them, rather than blocked in write(2).
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void ReapStraggler(int waitMs) {
  int status;
  if (Printer.Straggler > 0 && WaitForChildExit(Printer.Straggler, -1, waitMs, status)) Printer.Straggler = -1;
}

// The job is handed over: the pipe closed, the command given waitMs to finish
// (it is reaped later when it takes longer).
void EndCommand(int waitMs) {
  int status;
  bool ended = WaitForChildExit(Printer.Command, Printer.CommandFd, waitMs, status);
  if (Printer.CommandFd >= 0) close(Printer.CommandFd);
  if (!ended) {
    ReapStraggler(PrinterHandOverMs);
    Printer.Straggler = Printer.Command;
  }
  Printer.Command = -1;
  Printer.CommandFd = -1;
}

void ClosePrinterChannel(int waitMs) {
  if (Printer.Fd >= 0) close(Printer.Fd);
  Printer.Fd = -1;
  if (Printer.Command > 0) EndCommand(waitMs);
}

bool CommandHasEnded() {
  int status;
  if (Printer.Command <= 0 || waitpid(Printer.Command, &status, WNOHANG) != Printer.Command) return false;
  if (Printer.CommandFd >= 0) close(Printer.CommandFd);
  Printer.Command = -1;
  Printer.CommandFd = -1;
  return true;
}

// "lp -o raw": split once at blanks, no shell.
int SplitCommand(const char* command) {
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
  int pipeEnds[2];
  if (SplitCommand(command) == 0 || pipe2(pipeEnds, O_CLOEXEC) != 0) return ErrDeviceWriteFault;
  // Its own process group: a Ctrl-C meant for the editor does not cancel a print job.
  SpawnSetup spawn(POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_adddup2(&spawn.Actions, pipeEnds[0], 0);
  posix_spawn_file_actions_addopen(&spawn.Actions, 1, "/dev/null", O_WRONLY, 0);  // "request id is ..." would land on our screen
  posix_spawn_file_actions_adddup2(&spawn.Actions, 1, 2);
  pid_t pid;
  int error = posix_spawnp(&pid, Printer.Argv[0], &spawn.Actions, &spawn.Attributes, Printer.Argv, environ);
  close(pipeEnds[0]);
  if (error != 0) {
    close(pipeEnds[1]);
    return ErrDeviceWriteFault;
  }
  Printer.Fd = pipeEnds[1];
  SetNonBlocking(Printer.Fd);
  Printer.Command = pid;
  Printer.CommandFd = OpenPidFd(pid);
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
  if (fd < 0) return ErrDeviceWriteFault;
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
int WriteAll(const uint8_t* bytes, int count) {
  sigset_t brokenPipe, previous;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  int error = 0;
  int result = WriteEveryByte(bytes, count, error);
  if (error == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
    timespec now{};
    sigtimedwait(&brokenPipe, nullptr, &now);  // the SIGPIPE this write raised, taken while still blocked
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace

void OpenPrinterDevice() {
  FlushPrinterChannel(true);  // a channel left by an earlier run in this process
  AssignFile(PrinterDevice, "LPT1");
  RewriteFile(PrinterDevice);
  TakeIoResult();  // the device form cannot fail; the printer is reached at its first byte
}

void FlushPrinterChannel(bool force) {
  if (Printer.Straggler > 0) ReapStraggler(force ? PrinterHandOverMs : 0);
  if (Printer.Fd < 0) return;
  if (force) ClosePrinterChannel(PrinterHandOverMs);
  else if (Printer.Command > 0 && MonotonicMs() - Printer.LastWriteMs >= PrinterIdleMs) ClosePrinterChannel(0);
}

int PrinterChannelWrite(const uint8_t* bytes, int count) {
  if (count <= 0) return ErrNone;
  if (Printer.Fd < 0) {
    int error = OpenPrinterChannel();
    if (error != ErrNone) return error;
  }
  int error = CommandHasEnded() ? ErrDeviceWriteFault : WriteAll(bytes, count);
  CheckBreak();  // a break that cut the write short ends the program now
  if (error != ErrNone) {
    ClosePrinterChannel(0);  // the next write tries the printer afresh
    return error;
  }
  Printer.LastWriteMs = MonotonicMs();
  return ErrNone;
}
