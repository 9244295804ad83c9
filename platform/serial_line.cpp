// The host side of a virtual COM port: the device named by KORVANEL_COM1 or
// KORVANEL_COM2 (default /dev/ttyS0, /dev/ttyS1), opened non-blocking and
// locked so that two programs never share a line, set raw with the UART's
// speed and format, its own settings given back when it is closed.
// One receive thread per open line waits on the device and on an eventfd of
// its own (poll; it never spins), reads chunks and hands each byte to the UART,
// waiting until the interrupt handler has taken it: while a byte is pending the
// device is not read, so its own buffer holds what follows and nothing is lost.
// A handler that keeps up gets the bytes back to back; the foreground is woken
// at the end of a chunk, and within a long one only while it sleeps. While the
// device still holds bytes the line says a burst is arriving, so the console
// need not draw a picture each time it empties the ring.
// Bytes sent are gathered in a small ring that the foreground fills without a
// lock; the receive thread, woken once per flush, writes what has gathered,
// and the sender flushes itself when the ring is full. A byte sent on a quiet
// line (a key typed) is written at once by the sender, with no thread between. Closing the line
// sends what is left first, for as long as the line needs to carry it.
// While the console's idle wait is the only thing going on, it watches the
// device too and takes what comes itself, as a halted processor takes an
// interrupt: the bytes go through the UART, the handler and the ring all the
// same, without the receive thread's wake-up between the board and the screen.
// The thread, woken by the same bytes, leaves them to the watching console;
// whoever reads the device holds ReadLock until its bytes are handed over.
// What the handler does not take (its ring is full) waits in Leftover: for the
// console's next wait, by when the ring has been emptied, or for the thread
// once the console goes elsewhere.
// A device that cannot be opened or goes away leaves the line dead (sends are
// dropped); one French notice arrives as if received, the thread looks for the
// device about once a second, and a second notice says when it is back. A path
// that names no terminal (/dev/null, a file) gets its notice and stays dead; so
// does a pseudo-terminal that went away, unless a link to it is made anew.
#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock_internal.h"
#include "platform/program.h"
#include "platform/program_internal.h"
#include "platform/upload_pacing_internal.h"
#include "platform/wake_event_internal.h"

namespace {

constexpr uint32_t SendBufferSize = 4096;  // a power of two: the counters wrap onto it
constexpr int ChunkSize = 4096;
constexpr int NoticeSize = 320;
constexpr long FirstRetryNs = 3'000;       // a handler that had no room is tried again after this
constexpr long LongestRetryNs = 10'000'000;  // ... doubling up to this while nobody makes room
constexpr long AwaitRoomFromNs = 100'000;    // a pause this long or longer is ended by an idle foreground
constexpr unsigned long TimerSlackNs = 2'000;  // how late the receive thread's pauses may end
constexpr int WakeEveryBytes = 256;          // bytes handed over between two wake-ups of the foreground
constexpr long LookAgainNs = 1'000'000'000;  // a dead line looks for its device this often
constexpr long long QuietLineUs = 1000;      // a first byte this long after the last flush is written at once
constexpr int FullSenderWaitMs = 10;         // a sender finding the host full waits this long at most
constexpr long DrainSlackMs = 1000;          // at close, beyond the line's own time for what waits
constexpr long DrainLookMs = 10;             // ... looking this often at the host's queue
constexpr long long ConsoleWaitingUs = 50'000;  // a console that began a wait this recently is in its wait loop

struct HostLineRecord {
  std::mutex Lock;                       // guards Device, the settings and the send buffer
  int Device = -1;                       // the host device, -1 while the line is dead or closed
  int WakeEvent = -1;                    // eventfd: stop, registers changed, bytes to send
  std::atomic<bool> Open{false};         // from the BIOS set-up to the system's close
  std::atomic<bool> Alive{false};        // the device is open and working
  std::atomic<bool> StopRequested{false};  // the receive thread ends at its next look
  std::atomic<bool> Parked{false};       // the receive thread waits for the UART's registers
  std::atomic<bool> AwaitingRoom{false};  // the handler had no room: the thread pauses before trying again
  std::atomic<bool> Arriving{false};     // bytes are being handed over and more wait in the device
  std::atomic<bool> SendBlocked{false};  // the host refused bytes: wait until it is writable
  std::mutex ReadLock;                   // held from a read of the device until its bytes are handed over
  std::atomic<int> WatchFd{-1};          // Device, for the console to watch (-1 while dead or closed)
  std::atomic<bool> ThreadWaiting{false};  // the receive thread waits, reading nothing, with nothing pending
  std::atomic<bool> Watched{false};      // the console's idle wait watches the device and takes what comes
  std::atomic<bool> Deferred{false};     // the thread leaves the device to the console until told
  std::atomic<bool> Released{false};     // ... and has been told (once per time it leaves it)
  std::atomic<bool> LeftToThread{false};  // the console found the device failing: the thread reads it next
  std::atomic<int> LeftoverCount{0};     // bytes the console read that the handler has not taken yet
  int LeftoverStart = 0;                 // where they begin in Leftover, under ReadLock
  uint8_t Leftover[ChunkSize];           // those bytes, under ReadLock
  std::atomic<bool> LeftoverWithConsole{false};  // the console hands them over itself, not the thread
  std::atomic<long long> ConsoleWaitUs{-ConsoleWaitingUs};  // when the console last began a wait
  bool IsTerminal = false;               // the device has termios settings to set and restore
  bool NotALine = false;                 // the path names no terminal: the line stays dead, unlooked-for
  // A pseudo-terminal that went away never comes back: a new one with its
  // number belongs to another program. Only a link made anew (a board
  // started again with its --link) leads to the line's own device again.
  bool OpenedPseudoTerminal = false;     // the device last opened is one
  bool OpenedThroughLink = false;        // ... and the path was a symbolic link then
  struct stat OpenedLink {};             // that link, as it was then
  termios Original{};                    // the device's own settings, given back at close
  LineSettings Settings;                 // speed and format, kept for a device that returns
  bool Dtr = false, Rts = false;         // the modem lines the UART asks for
  char Path[256] = {};                   // the host device's path
  // Bytes written to the UART, not yet to the host: the foreground alone puts
  // them at SendTail, a flusher holding Lock takes them from SendHead. Both
  // count bytes from the start and only grow; Sending holds them modulo its size.
  uint8_t Sending[SendBufferSize];
  std::atomic<uint32_t> SendHead{0};
  std::atomic<uint32_t> SendTail{0};
  std::atomic<bool> Sendable{false};     // Device is open: a byte written now goes out
  std::atomic<bool> FlushAsked{false};   // the receive thread was told to flush and has not begun
  std::atomic<long long> LastFlushUs{0};  // when a flush last wrote to the device
  char Notice[NoticeSize];               // a notice the receive thread delivers next
  int NoticeLength = 0;                  // its length (0: none)
  std::thread Receiver;                  // the receive thread while the line is open
};

HostLineRecord Lines[SerialLineCount];

// ---- Device set-up ----------------------------------------------------------

speed_t HostSpeed(int bitsPerSecond) {
  static constexpr struct { int Rate; speed_t Code; } Speeds[] = {
      {50, B50},     {75, B75},     {110, B110},     {134, B134},     {150, B150},     {200, B200},
      {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
      {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  speed_t best = B9600;
  int bestDistance = 1 << 30;
  for (const auto& s : Speeds) {
    int distance = std::abs(s.Rate - bitsPerSecond);
    if (distance < bestDistance) bestDistance = distance, best = s.Code;
  }
  return best;
}

void ConfigureDevice(int fd, const LineSettings& settings) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  MakeRawLine(t, settings);
  tcsetattr(fd, TCSANOW, &t);
}

// Under Lock.
void ApplyModemLines(HostLineRecord& l) {
  if (l.Device < 0 || !l.IsTerminal) return;
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  ioctl(l.Device, l.Dtr ? TIOCMBIS : TIOCMBIC, &dtr);  // fails harmlessly on a pseudo-terminal
  ioctl(l.Device, l.Rts ? TIOCMBIS : TIOCMBIC, &rts);
}

uint32_t Queued(const HostLineRecord& l) { return l.SendTail.load() - l.SendHead.load(); }

// A device that is gone or new has nothing waiting to be sent; under Lock.
void DropSending(HostLineRecord& l) {
  l.SendHead.store(l.SendTail.load());
  l.SendBlocked.store(false);
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool IsPseudoTerminal(int fd) {
  struct stat device {};
  return fstat(fd, &device) == 0 && S_ISCHR(device.st_mode) && major(device.st_rdev) >= 136 &&
         major(device.st_rdev) <= 143;
}

// Opens, locks and sets up the device; under Lock. False with errno's reason.
bool OpenDevice(HostLineRecord& l, int& error) {
  // The path as it is just before the open: should the device be lost, a link
  // that still is this one leads to nothing of the line's.
  struct stat name {};
  bool named = lstat(l.Path, &name) == 0;
  int fd = open(l.Path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {  // another program has the line
    error = errno;
    close(fd);
    return false;
  }
  l.IsTerminal = tcgetattr(fd, &l.Original) == 0;
  if (!l.IsTerminal) {  // /dev/null, a file, a FIFO: no line to a board, and never one later
    close(fd);
    error = ENOTTY;
    l.NotALine = true;
    return false;
  }
  ConfigureDevice(fd, l.Settings);
  l.OpenedPseudoTerminal = IsPseudoTerminal(fd);
  l.OpenedThroughLink = named && S_ISLNK(name.st_mode);
  l.OpenedLink = name;
  l.Device = fd;
  l.WatchFd.store(fd);
  DropSending(l);
  l.Sendable.store(true);
  ApplyModemLines(l);
  return true;
}

// Gives the device its own settings back and closes it, which drops the lock; under Lock.
void ReleaseDevice(HostLineRecord& l) {
  if (l.Device < 0) return;
  if (l.IsTerminal) tcsetattr(l.Device, TCSANOW, &l.Original);
  l.Sendable.store(false);
  l.WatchFd.store(-1);
  close(l.Device);
  l.Device = -1;
  DropSending(l);
}

const char* Reason(int error) {
  if (error == ENOENT || error == ENODEV || error == ENXIO || error == ENOTDIR) return "peripherique absent";
  if (error == EWOULDBLOCK || error == EBUSY) return "occupe par un autre programme";
  if (error == EACCES || error == EPERM || error == EROFS) return "acces refuse";
  if (error == EIO) return "deconnecte";
  if (error == ENOTTY) return "pas une ligne serie";
  return "erreur du systeme";
}

// The thread delivers it as received bytes before anything else.
void ComposeNotice(HostLineRecord& l, int line, const char* what) {
  int n = std::snprintf(l.Notice, sizeof l.Notice, "\r\n*** Ligne COM%d (%.200s) %s ***\r\n", line + 1,
                        l.Path, what);
  l.NoticeLength = std::clamp(n, 0, static_cast<int>(sizeof l.Notice) - 1);
}

void ComposeLossNotice(HostLineRecord& l, int line, int error) {
  char what[96];
  std::snprintf(what, sizeof what, "indisponible: %s", Reason(error));
  ComposeNotice(l, line, what);
}

// ---- Sending ----------------------------------------------------------------

// Writes what the host takes now; under Lock. A failing device drops what
// waits (a dead line loses what is sent to it; the receive thread notices).
void FlushSending(HostLineRecord& l) {
  uint32_t head = l.SendHead.load(std::memory_order_relaxed), tail = l.SendTail.load();
  while (head != tail) {
    uint32_t at = head % SendBufferSize;
    uint32_t run = std::min(tail - head, SendBufferSize - at);  // up to the ring's end
    ssize_t n = write(l.Device, l.Sending + at, run);
    if (n > 0) {
      head += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      head = tail;
    }
  }
  l.SendHead.store(head, std::memory_order_release);  // the sender may reuse the room
  l.SendBlocked.store(head != tail);
  l.LastFlushUs.store(MonotonicUs(), std::memory_order_relaxed);
}

// A full ring: flush, and if the host still takes nothing, wait a little for it; under Lock.
void MakeRoom(HostLineRecord& l) {
  FlushSending(l);
  if (Queued(l) < SendBufferSize) return;
  pollfd p = {l.Device, POLLOUT, 0};
  if (poll(&p, 1, FullSenderWaitMs) > 0) {
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) DropSending(l);
    else FlushSending(l);
  }
}

// The sender found its ring full; false when it still is (or the line is dead).
bool MakeRoomLocked(HostLineRecord& l) {
  std::lock_guard guard(l.Lock);
  if (l.Device < 0) return false;
  MakeRoom(l);
  return Queued(l) < SendBufferSize;
}

void Signal(HostLineRecord& l) {
  if (l.WakeEvent >= 0) SignalEvent(l.WakeEvent);
}

void FlushLocked(HostLineRecord& l) {
  std::lock_guard guard(l.Lock);
  if (l.Device >= 0 && Queued(l) > 0) FlushSending(l);
}

// How long the line needs to carry count bytes at its speed and format.
long LineTimeMs(const LineSettings& s, long count) {
  long bitsPerByte = 1 + s.DataBits + (s.Parity != 0 ? 1 : 0) + s.StopBits;
  return count * bitsPerByte * 1000L / std::max(s.Speed, 1);
}

// Bytes the host device still holds to send (0 when it cannot tell).
int HostQueued(const HostLineRecord& l) {
  int queued = 0;
  return l.IsTerminal && ioctl(l.Device, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// At close, what is still buffered goes out first, as a byte a UART has taken
// is sent: the wait lasts the time the line needs for it and a little more, so
// a board that reads slowly gets the whole upload before the device's own
// settings come back. A break or a failing device ends the wait; under Lock.
void FinishSending(HostLineRecord& l) {
  if (l.Device < 0) return;
  long deadline = MonotonicMs() + LineTimeMs(l.Settings, Queued(l) + HostQueued(l)) + DrainSlackMs;
  while (!BreakPending()) {
    if (Queued(l) > 0) FlushSending(l);
    bool hostSending = Queued(l) == 0 && HostQueued(l) > 0;
    long left = deadline - MonotonicMs();
    if ((Queued(l) == 0 && !hostSending) || left <= 0) return;
    // The host's own queue cannot be waited on: look again now and then.
    pollfd fds[2] = {{hostSending ? -1 : l.Device, POLLOUT, 0}, {WakeFd(), POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(hostSending ? std::min<long>(left, DrainLookMs) : left)) < 0 && errno != EINTR) return;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    if ((fds[1].revents & POLLIN) && !BreakPending()) DrainWake();
  }
}

// ---- The receive thread -----------------------------------------------------

// Cleared before the flush, so a byte put after it asks again.
void TakeWakeUps(HostLineRecord& l) {
  DrainEvent(l.WakeEvent);
  l.FlushAsked.store(false);
  FlushLocked(l);
}

// Waits up to timeoutNs for the eventfd (and for the host to take blocked bytes).
void WaitOnEvent(HostLineRecord& l, long timeoutNs) {
  pollfd fds[2] = {{l.WakeEvent, POLLIN, 0}, {l.SendBlocked.load() ? l.Device : -1, POLLOUT, 0}};
  timespec timeout = {timeoutNs / 1'000'000'000, timeoutNs % 1'000'000'000};
  if (ppoll(fds, 2, &timeout, nullptr) <= 0) return;
  if (fds[0].revents & POLLIN) TakeWakeUps(l);
  if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
    // Gone while bytes waited: drop them, or every later wait would end at once.
    std::lock_guard guard(l.Lock);
    DropSending(l);
  } else if (fds[1].revents & POLLOUT) {
    FlushLocked(l);
  }
}

// Sleeps until the registers change (the foreground nudges a parked thread).
void Park(HostLineRecord& l, int line) {
  l.Parked.store(true);
  // Look again after saying so: a change made just before is not missed. The
  // fence pairs with NudgeHostLine's, as the registers' stores are only releases.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (ReceiverHoldsByte(line) && !ReceiveInterruptPossible(line) && !l.StopRequested.load())
    WaitOnEvent(l, LookAgainNs);
  l.Parked.store(false);
}

// Until the byte in the receiver buffer is taken; false when the line closes.
// A handler that leaves it (no room in its ring) runs again after a pause,
// as a level-triggered interrupt would, so nothing is lost and nothing spins;
// or, when mayLeave and the console is in its wait loop, the byte stays in the
// receiver for the console's next wait, which sets left.
bool WaitUntilTaken(HostLineRecord& l, int line, bool& unannounced, bool mayLeave, bool& left) {
  long pause = FirstRetryNs;
  while (ReceiverHoldsByte(line)) {
    if (l.StopRequested.load()) return false;
    if (!RaiseReceiveInterrupt(line)) {
      Park(l, line);
      continue;
    }
    if (!ReceiverHoldsByte(line)) break;
    if (mayLeave && MonotonicUs() - l.ConsoleWaitUs.load(std::memory_order_relaxed) < ConsoleWaitingUs) {
      left = true;
      return true;
    }
    if (unannounced) Wake();  // the foreground empties the ring on what it was told
    unannounced = false;
    // A short pause ends by itself; a longer one (the foreground is elsewhere)
    // is ended by a foreground about to idle, which has just emptied the ring.
    bool awaiting = pause >= AwaitRoomFromNs;
    if (awaiting) l.AwaitingRoom.store(true);
    WaitOnEvent(l, pause);
    if (awaiting) l.AwaitingRoom.store(false);
    pause = std::min(pause * 2, LongestRetryNs);
  }
  return true;
}

// Keeps what the handler left for the console's next wait (or the thread's):
// bytes of Leftover itself stay where they are, others are copied in.
void KeepLeftover(HostLineRecord& l, const uint8_t* bytes, int count) {
  bool inside = bytes >= l.Leftover && bytes <= l.Leftover + sizeof l.Leftover;
  if (!inside && count > 0) std::memcpy(l.Leftover, bytes, static_cast<size_t>(count));
  l.LeftoverStart = inside && count > 0 ? static_cast<int>(bytes - l.Leftover) : 0;
  l.LeftoverCount.store(count);
}

// The rest of a chunk a full ring did not take, for the console's next wait
// (the byte in the receiver first); the console is woken to empty the ring.
void LeaveRest(HostLineRecord& l, const uint8_t* bytes, int count) {
  KeepLeftover(l, bytes, count);
  l.LeftoverWithConsole.store(true);
  Wake();
}

// True when the device already holds more bytes (a burst goes on).
bool DeviceHoldsMore(const HostLineRecord& l) {
  int waiting = 0;
  return l.Device >= 0 && ioctl(l.Device, FIONREAD, &waiting) == 0 && waiting > 0;
}

// A sleeping foreground is told every WakeEveryBytes bytes, so it empties the
// ring while the rest of a long chunk arrives; a busy one sees the ring itself.
// The wake at the end of the chunk is unconditional: a foreground that was
// just going to sleep as a mid-chunk look found it awake is not left waiting.
// With mayLeave (ReadLock held), what a full ring does not take goes to the
// console's next wait (LeaveRest), and the result is true.
bool HandOverBytes(HostLineRecord& l, int line, const uint8_t* bytes, int count, bool mayLeave) {
  bool unannounced = false, left = false;
  int sinceWake = 0;
  l.Arriving.store(true, std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    LoadReceiver(line, bytes[i]);
    if (!WaitUntilTaken(l, line, unannounced, mayLeave, left)) break;
    if (left) {
      LeaveRest(l, bytes + i + 1, count - i - 1);
      unannounced = false;
      break;
    }
    unannounced = true;
    if (++sinceWake == WakeEveryBytes) {
      if (WakeIfWaiting()) unannounced = false;
      sinceWake = 0;
    }
  }
  l.Arriving.store(!l.StopRequested.load() && DeviceHoldsMore(l), std::memory_order_relaxed);
  if (unannounced) Wake();
  return left;
}

void DeliverNotice(HostLineRecord& l, int line) {
  int length = l.NoticeLength;
  l.NoticeLength = 0;
  HandOverBytes(l, line, reinterpret_cast<const uint8_t*>(l.Notice), length, false);
}

// For a line that is not alive: true while its path still names the
// pseudo-terminal it had open, the device node itself or the very link that
// led to it.
bool LeadsToLostDevice(const HostLineRecord& l) {
  if (!l.OpenedPseudoTerminal) return false;
  if (!l.OpenedThroughLink) return true;
  struct stat name {};
  if (lstat(l.Path, &name) != 0) return false;  // nothing there: the open says so
  const struct stat& was = l.OpenedLink;
  return name.st_dev == was.st_dev && name.st_ino == was.st_ino && name.st_ctim.tv_sec == was.st_ctim.tv_sec &&
         name.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

void LoseDevice(HostLineRecord& l, int line, int error) {
  {
    std::lock_guard reading(l.ReadLock);  // a console reading the device is done with it first
    std::lock_guard guard(l.Lock);
    ReleaseDevice(l);
  }
  l.Alive.store(false);
  ComposeLossNotice(l, line, error);
}

// Bytes the console read and the handler did not take: the one in the
// receiver first, then the rest, as the thread hands over its own.
void HandOverLeftover(HostLineRecord& l, int line) {
  std::lock_guard hold(l.ReadLock);
  if (l.LeftoverWithConsole.load()) return;  // given to the console again meanwhile
  bool unannounced = true, left = false;
  if (!WaitUntilTaken(l, line, unannounced, true, left)) return;
  const uint8_t* rest = l.Leftover + l.LeftoverStart;
  if (left) LeaveRest(l, rest, l.LeftoverCount.load());
  else if (!HandOverBytes(l, line, rest, l.LeftoverCount.load(), true)) KeepLeftover(l, rest, 0);
}

// Readable bytes while the console watches the device: it takes them, and
// goes on doing so in its next waits; the thread waits until the console
// stops watching (ReleaseHostLines), anything else wakes it, or a second
// passed. The order of the two flags' stores and loads (here and in
// EndWatchingHostLines) makes sure one of the two sees the other.
bool LeaveToConsole(HostLineRecord& l) {
  l.Released.store(false);
  l.Deferred.store(true);
  bool watched = l.Watched.load();
  if (watched) {
    l.ThreadWaiting.store(true);
    WaitOnEvent(l, LookAgainNs);
    l.ThreadWaiting.store(false);
  }
  l.Deferred.store(false);
  return watched;
}

// Waits for bytes and reads them (ReadLock is held on return); returns how
// many were read, 0 for none yet, -errno when the device went away.
int WaitForBytes(HostLineRecord& l, int line, uint8_t* chunk, int capacity, std::unique_lock<std::mutex>& hold) {
  short events = static_cast<short>(POLLIN | (l.SendBlocked.load() ? POLLOUT : 0));
  pollfd fds[2] = {{l.WakeEvent, POLLIN, 0}, {l.Device, events, 0}};
  l.ThreadWaiting.store(true);
  int ready = poll(fds, 2, l.WakeEvent < 0 ? 1000 : -1);
  l.ThreadWaiting.store(false);
  if (ready <= 0) return 0;
  if (fds[0].revents & POLLIN) TakeWakeUps(l);
  if (fds[1].revents & POLLOUT) FlushLocked(l);
  if (fds[1].revents & POLLNVAL) return -EIO;
  if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
  if (!l.LeftToThread.load() && LeaveToConsole(l)) return 0;
  hold.lock();
  l.LeftToThread.store(false);
  if (l.LeftoverCount.load() > 0 || ReceiverHoldsByte(line)) return 0;  // the console's bytes go first
  ssize_t n = read(l.Device, chunk, capacity);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return -(n < 0 ? errno : EIO);  // end of file or an error: the device is gone
}

void LookForDevice(HostLineRecord& l, int line) {
  WaitOnEvent(l, LookAgainNs);
  if (l.StopRequested.load() || l.NotALine || LeadsToLostDevice(l)) return;
  int error = 0;
  bool opened;
  {
    std::lock_guard guard(l.Lock);
    opened = OpenDevice(l, error);
  }
  if (!opened) return;  // still away: one notice per change of state, not per look
  l.Alive.store(true);
  ComposeNotice(l, line, "retablie");
}

void ReceiveLoop(int line) {
  IsReceiveThread = true;
  // The pause before a full ring is tried again is a few microseconds: let it
  // last about that, not the default slack of fifty.
  prctl(PR_SET_TIMERSLACK, TimerSlackNs);
  HostLineRecord& l = Lines[line];
  uint8_t chunk[ChunkSize];
  while (!l.StopRequested.load()) {
    if (l.NoticeLength > 0) {
      DeliverNotice(l, line);
    } else if (!l.Alive.load()) {
      LookForDevice(l, line);
    } else if (l.LeftoverWithConsole.load()) {
      l.ThreadWaiting.store(true);  // the console's own bytes: nothing to read until it is done with them
      WaitOnEvent(l, LookAgainNs);
      l.ThreadWaiting.store(false);
      // A console gone elsewhere without a word for so long: the thread goes on with them.
      if (MonotonicUs() - l.ConsoleWaitUs.load(std::memory_order_relaxed) >= LookAgainNs / 1000)
        l.LeftoverWithConsole.store(false);
    } else if (l.LeftoverCount.load() > 0 || ReceiverHoldsByte(line)) {
      HandOverLeftover(l, line);
    } else {
      std::unique_lock hold(l.ReadLock, std::defer_lock);
      int n = WaitForBytes(l, line, chunk, ChunkSize, hold);
      if (n > 0) HandOverBytes(l, line, chunk, n, true);
      if (hold.owns_lock()) hold.unlock();
      if (n < 0) LoseDevice(l, line, -n);
    }
  }
}

}  // namespace

// ---- The host half for the UART ---------------------------------------------

void MakeRawLine(termios& t, const LineSettings& settings) {
  cfmakeraw(&t);                     // no line editing, echo, signals or translation: bytes as sent
  t.c_cflag |= CLOCAL;               // ignore the modem status lines: a board without DCD still talks
  t.c_cflag |= CREAD;                // let the receiver take bytes
  t.c_cflag &= ~CRTSCTS;             // no hardware flow control: RTS is the UART's to drive
  t.c_iflag &= ~(IXON | IXOFF | IXANY);  // no XON/XOFF: those bytes are data to a board
  t.c_iflag &= ~INPCK;               // a byte with a parity error still arrives, as from the UART
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  static constexpr tcflag_t Sizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= Sizes[std::clamp(settings.DataBits, 5, 8) - 5];
  if (settings.Parity != 0) t.c_cflag |= PARENB;  // parity bit generated and expected
  if (settings.Parity == 1) t.c_cflag |= PARODD;  // odd rather than even
  if (settings.StopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;                  // a read returns as soon as one byte is there
  t.c_cc[VTIME] = 0;                 // with no inter-byte timer
  cfsetispeed(&t, HostSpeed(settings.Speed));
  cfsetospeed(&t, HostSpeed(settings.Speed));
}

thread_local bool IsReceiveThread = false;

void OpenHostLine(int line, const LineSettings& settings) {
  HostLineRecord& l = Lines[line];
  if (l.Open.load()) {
    ApplyHostLineSettings(line, settings);
    return;
  }
  ReadUploadPacing();
  const char* path = std::getenv(line == 0 ? "KORVANEL_COM1" : "KORVANEL_COM2");
  std::snprintf(l.Path, sizeof l.Path, "%s", path != nullptr ? path : (line == 0 ? "/dev/ttyS0" : "/dev/ttyS1"));
  {
    std::lock_guard guard(l.Lock);
    l.Settings = settings;
    l.NotALine = false;
    l.OpenedPseudoTerminal = false;  // a line that never opens is looked for, whatever it is
    int error = 0;
    bool opened = OpenDevice(l, error);
    l.Alive.store(opened);
    l.NoticeLength = 0;
    if (!opened) ComposeLossNotice(l, line, error);
  }
  l.WakeEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  l.StopRequested.store(false);
  l.Open.store(true);
  l.Receiver = std::thread(ReceiveLoop, line);
}

void ApplyHostLineSettings(int line, const LineSettings& settings) {
  HostLineRecord& l = Lines[line];
  std::lock_guard guard(l.Lock);
  l.Settings = settings;
  if (l.Device >= 0 && l.IsTerminal) ConfigureDevice(l.Device, settings);
}

void CloseHostLine(int line) {
  HostLineRecord& l = Lines[line];
  if (!l.Open.load()) return;
  l.StopRequested.store(true);
  Signal(l);
  if (l.Receiver.joinable()) l.Receiver.join();
  {
    std::lock_guard guard(l.Lock);
    FinishSending(l);
    ReleaseDevice(l);
  }
  if (l.WakeEvent >= 0) close(l.WakeEvent);
  l.WakeEvent = -1;
  l.Alive.store(false);
  l.Parked.store(false);
  l.Arriving.store(false);
  l.LeftoverCount.store(0);
  l.LeftoverStart = 0;
  l.LeftoverWithConsole.store(false);
  l.ConsoleWaitUs.store(-ConsoleWaitingUs);
  l.LeftToThread.store(false);
  l.Deferred.store(false);
  l.Open.store(false);
}

bool HostLineOpen(int line) { return Lines[line].Open.load(); }

void SetHostModemLines(int line, bool dtr, bool rts) {
  HostLineRecord& l = Lines[line];
  std::lock_guard guard(l.Lock);
  if (l.Dtr == dtr && l.Rts == rts) return;
  l.Dtr = dtr;
  l.Rts = rts;
  ApplyModemLines(l);
}

uint8_t HostTransmitterStatus(int line) {
  HostLineRecord& l = Lines[line];
  if (!l.Sendable.load()) return 0x60;  // dead or closed: what is sent goes nowhere at once
  uint32_t queued = Queued(l);
  if (queued == SendBufferSize && MakeRoomLocked(l)) queued = Queued(l);
  uint8_t status = queued < SendBufferSize ? 0x20 : 0x00;
  if (queued == 0) status |= 0x40;
  return status;
}

void TransmitHostByte(int line, uint8_t byte) {
  HostLineRecord& l = Lines[line];
  if (!l.Sendable.load()) return;
  uint32_t tail = l.SendTail.load(std::memory_order_relaxed);
  // Written without waiting for room: lost, as on a UART.
  if (tail - l.SendHead.load(std::memory_order_acquire) == SendBufferSize && !MakeRoomLocked(l)) return;
  bool first = tail == l.SendHead.load(std::memory_order_relaxed);
  l.Sending[tail % SendBufferSize] = byte;
  // Only a release: an ordered store a byte was most of an upload's cost. A
  // flag read stale (the flush began meanwhile and missed this byte) is
  // corrected by the next byte's look, and at the end of a burst by
  // PublishSending, which the foreground runs before it idles.
  l.SendTail.store(tail + 1, std::memory_order_release);
  if (first && MonotonicUs() - l.LastFlushUs.load(std::memory_order_relaxed) >= QuietLineUs) {
    FlushLocked(l);  // a lone byte: the host has it now
    if (Queued(l) == 0) return;
  }
  if (!l.FlushAsked.load(std::memory_order_relaxed) && !l.FlushAsked.exchange(true)) Signal(l);  // once per flush
}

void PublishSending() {
  std::atomic_thread_fence(std::memory_order_seq_cst);  // every SendTail store is seen before FlushAsked is read
  for (HostLineRecord& l : Lines)
    if (l.Sendable.load(std::memory_order_relaxed) && Queued(l) > 0 && !l.FlushAsked.load() && !l.FlushAsked.exchange(true))
      Signal(l);
}

uint8_t HostModemStatus(int line) {
  HostLineRecord& l = Lines[line];
  std::lock_guard guard(l.Lock);
  if (l.Device < 0) return 0x00;
  int bits = 0;
  if (!l.IsTerminal || ioctl(l.Device, TIOCMGET, &bits) != 0) return 0xB0;  // no modem lines: CTS, DSR, DCD up
  return static_cast<uint8_t>(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0) |
                              ((bits & TIOCM_RNG) ? 0x40 : 0) | ((bits & TIOCM_CAR) ? 0x80 : 0));
}

void NudgeHostLine(int line) {
  HostLineRecord& l = Lines[line];
  std::atomic_thread_fence(std::memory_order_seq_cst);  // the register change is seen before Parked is read
  if (l.Parked.load()) Signal(l);
}

void NudgeLinesAwaitingRoom() {
  PublishSending();
  for (HostLineRecord& l : Lines)
    if (l.AwaitingRoom.load(std::memory_order_relaxed)) Signal(l);
}

namespace {

int WatchedLine = -1;                      // the line the console's idle wait watches (-1: none)
uint8_t ConsoleChunk[ChunkSize];           // what the console read from it

// A thread that leaves the device to the console reads it again, and takes
// over the bytes the console still held.
void Release(HostLineRecord& l) {
  bool held = l.LeftoverWithConsole.exchange(false);
  if (held || (l.Deferred.load() && !l.Released.exchange(true))) Signal(l);
}

// Each byte into the receiver and through the handler on this thread, as an
// interrupt, from the one the receiver holds on; returns how many of bytes
// were taken. Stops at the first one the handler leaves (its ring is full:
// the bytes wait for the next wait) or that raises no interrupt (the line's
// interrupt is off: they go to the thread, which waits for the registers).
int RaiseForBytes(HostLineRecord& l, int line, const uint8_t* bytes, int count) {
  bool wasServing = IsReceiveThread;
  IsReceiveThread = true;  // the handler runs as an interrupt: no break is taken inside it
  bool raised = true;
  if (ReceiverHoldsByte(line)) raised = RaiseReceiveInterrupt(line);
  int taken = 0;
  while (raised && !ReceiverHoldsByte(line) && taken < count) {
    LoadReceiver(line, bytes[taken++]);
    raised = RaiseReceiveInterrupt(line);
  }
  IsReceiveThread = wasServing;
  if (!raised) l.LeftoverWithConsole.store(false);
  return taken;
}

// The console's reading of a watched device; under ReadLock.
void TakeWatchedBytes(HostLineRecord& l, int line, int fd) {
  ssize_t n = read(fd, ConsoleChunk, sizeof ConsoleChunk);
  if (n <= 0) {
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) l.LeftToThread.store(true);
    return;
  }
  l.LeftoverWithConsole.store(true);
  int taken = RaiseForBytes(l, line, ConsoleChunk, static_cast<int>(n));
  KeepLeftover(l, ConsoleChunk + taken, static_cast<int>(n) - taken);
  if (taken == n && !ReceiverHoldsByte(line)) l.LeftoverWithConsole.store(false);  // all of it went in
  // A read that did not fill the chunk emptied the device.
  l.Arriving.store(n == static_cast<ssize_t>(sizeof ConsoleChunk) && DeviceHoldsMore(l), std::memory_order_relaxed);
}

// At the start of a wait, what the console kept from its last read goes
// through the handler; true when some did (the wait is only a glance then,
// so the ring is emptied at once).
bool GiveConsoleLeftover(HostLineRecord& l, int line) {
  if (!l.LeftoverWithConsole.load() || !l.ReadLock.try_lock()) return false;
  int count = l.LeftoverCount.load();
  const uint8_t* bytes = l.Leftover + l.LeftoverStart;
  int before = ReceiverHoldsByte(line) ? 1 : 0;
  int taken = RaiseForBytes(l, line, bytes, count);
  bool moved = taken > 0 || (before == 1 && !ReceiverHoldsByte(line));
  KeepLeftover(l, bytes + taken, count - taken);
  bool done = l.LeftoverCount.load() == 0 && !ReceiverHoldsByte(line);
  if (done) l.LeftoverWithConsole.store(false);
  bool toThread = !done && !l.LeftoverWithConsole.load();
  l.ReadLock.unlock();
  if (toThread) Signal(l);
  return moved;
}

}  // namespace

int WatchHostLines(bool& gave) {
  WatchedLine = -1;
  gave = false;
  long long now = -1;
  for (int line = 0; line < SerialLineCount; ++line) {
    HostLineRecord& l = Lines[line];
    if (!l.Open.load()) continue;
    if (now < 0) now = MonotonicUs();
    l.ConsoleWaitUs.store(now, std::memory_order_relaxed);
    if (GiveConsoleLeftover(l, line)) gave = true;
    if (l.LeftoverWithConsole.load()) continue;  // its ring is still full: nothing to watch for yet
    int fd = l.WatchFd.load();
    if (gave || fd < 0 || !l.ThreadWaiting.load() || l.LeftToThread.load() || l.LeftoverCount.load() > 0 ||
        ReceiverHoldsByte(line)) {
      if (!gave) Release(l);  // nobody would watch the device otherwise
      continue;
    }
    l.Watched.store(true);
    WatchedLine = line;
    return fd;
  }
  return -1;
}

void EndWatchingHostLines(bool readable) {
  if (WatchedLine < 0) return;
  int line = WatchedLine;
  WatchedLine = -1;
  HostLineRecord& l = Lines[line];
  if (readable && l.ReadLock.try_lock()) {
    int fd = l.WatchFd.load();
    if (fd >= 0 && l.LeftoverCount.load() == 0 && !ReceiverHoldsByte(line)) TakeWatchedBytes(l, line, fd);
    l.ReadLock.unlock();
  }
  // Still watched while it reads: the thread woken by the same bytes leaves
  // them, instead of queueing on ReadLock and delaying the frame behind it.
  l.Watched.store(false);
  bool threadNeeded = !l.LeftoverWithConsole.load() &&
                      (l.LeftoverCount.load() > 0 || ReceiverHoldsByte(line) || l.LeftToThread.load());
  if (threadNeeded) Signal(l);
}

void ReleaseHostLines() {
  PublishSending();
  for (HostLineRecord& l : Lines) Release(l);
}

bool HostLinesReceiving() {
  for (const HostLineRecord& l : Lines)
    if (l.Arriving.load(std::memory_order_relaxed) && l.Open.load(std::memory_order_relaxed)) return true;
  return false;
}
