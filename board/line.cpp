// See line.h.
#include "board/line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace board {

namespace {

constexpr int OutputWaitMs = 1000;  // a reader that takes nothing this long is not waited for
constexpr uint64_t CatchUpNs = 2'000'000;  // a late turn may send what the last 2 ms carried

uint64_t CharacterNs(const Line& line) { return uint64_t{line.CharacterCycles} * NsPerCycle; }

// How many bytes the wire has room for now; all of them when unpaced.
int BytesCarriedByNow(Line& line, uint64_t now) {
  if (line.Fast) return line.OutputLength;
  if (line.OutputFreeAtNs + CatchUpNs < now) line.OutputFreeAtNs = now - CatchUpNs;
  if (line.OutputFreeAtNs > now) return 0;
  uint64_t count = (now - line.OutputFreeAtNs) / CharacterNs(line) + 1;
  return static_cast<int>(std::min<uint64_t>(count, static_cast<uint64_t>(line.OutputLength)));
}

int RateOf(speed_t code) {
  static constexpr struct { speed_t Code; int Rate; } Rates[] = {
      {B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
      {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
      {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
  };
  for (const auto& r : Rates)
    if (r.Code == code) return r.Rate;
  return 0;
}

}  // namespace

uint64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

uint8_t Line::NextByte() {
  if (InputStart == InputEnd) return 0;
  uint8_t byte = Input[InputStart++];
  if (InputStart == InputEnd) InputStart = InputEnd = 0;
  return byte;
}

bool Line::PutByte(uint8_t byte) {
  if (!Connected) return true;  // nobody listens: the byte goes nowhere
  if (OutputLength == LineOutputCapacity) FlushOutput(*this, false);
  if (OutputLength == LineOutputCapacity) return false;
  Output[OutputLength++] = byte;
  return true;
}

void Line::Send(const char* text, int length) {
  while (length > 0 && Connected) {
    int room = LineOutputCapacity - OutputLength;
    if (room == 0) {
      if (!Stalled) FlushOutput(*this, true);  // a reader that stopped is not waited for text by text
      if (OutputLength == LineOutputCapacity) return;  // the other end has stopped reading
      continue;
    }
    int n = length < room ? length : room;
    std::memcpy(Output + OutputLength, text, static_cast<size_t>(n));
    OutputLength += n;
    text += n;
    length -= n;
  }
}

// The slave is made raw here once: the pair keeps its settings across opens,
// so nothing the board writes comes back as an echo before the workbench has
// set the line up.
bool OpenLine(Line& line) {
  line.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (line.Master < 0 || grantpt(line.Master) != 0 || unlockpt(line.Master) != 0) return false;
  if (ptsname_r(line.Master, line.SlavePath, sizeof line.SlavePath) != 0) return false;
  int slave = open(line.SlavePath, O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios t;
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);  // no echo, no CR/LF translation, no signals: bytes pass as they are
    cfsetspeed(&t, B9600);
    tcsetattr(slave, TCSANOW, &t);
  }
  close(slave);
  int flags = fcntl(line.Master, F_GETFL);
  return fcntl(line.Master, F_SETFL, flags | O_NONBLOCK) == 0;
}

void RefreshLineSpeed(Line& line) {
  int slave = open(line.SlavePath, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) return;
  termios t;
  if (tcgetattr(slave, &t) == 0) {
    int rate = RateOf(cfgetospeed(&t));
    int dataBits = (t.c_cflag & CSIZE) == CS5 ? 5 : (t.c_cflag & CSIZE) == CS6 ? 6 : (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    int bits = 1 + dataBits + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    if (rate > 0) line.CharacterCycles = static_cast<uint32_t>(uint64_t{EClockHz} * bits / rate);
  }
  close(slave);
}

bool FillInput(Line& line) {
  for (;;) {
    if (line.InputStart > 0 && line.InputEnd == LineInputCapacity) {
      std::memmove(line.Input, line.Input + line.InputStart, static_cast<size_t>(line.InputEnd - line.InputStart));
      line.InputEnd -= line.InputStart;
      line.InputStart = 0;
    }
    int room = LineInputCapacity - line.InputEnd;
    if (room == 0) return true;  // the pty holds the rest until the board takes these
    ssize_t n = read(line.Master, line.Input + line.InputEnd, static_cast<size_t>(room));
    if (n > 0) { line.InputEnd += static_cast<int>(n); continue; }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;  // EIO (or end of file): the other end has let go
  }
}

void FlushOutput(Line& line, bool wait) {
  uint64_t now = NowNs();
  int allowed = wait ? line.OutputLength : BytesCarriedByNow(line, now);
  int done = 0;
  line.OutputBlocked = false;
  while (done < allowed && line.Connected) {
    ssize_t n = write(line.Master, line.Output + done, static_cast<size_t>(allowed - done));
    if (n > 0) {
      done += static_cast<int>(n);
      line.Stalled = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait) {
      pollfd p{line.Master, POLLOUT, 0};
      if (poll(&p, 1, OutputWaitMs) > 0 && !(p.revents & (POLLHUP | POLLERR))) continue;
      line.Stalled = true;
    }
    if (n < 0 && errno == EAGAIN) {
      line.OutputBlocked = true;
      break;
    }
    done = allowed = line.OutputLength;  // a failing line drops what waits
  }
  if (!line.Fast && wait) line.OutputFreeAtNs = std::max(line.OutputFreeAtNs, now);
  if (!line.Fast) line.OutputFreeAtNs += static_cast<uint64_t>(done) * CharacterNs(line);
  if (!line.Connected) done = line.OutputLength;
  std::memmove(line.Output, line.Output + done, static_cast<size_t>(line.OutputLength - done));
  line.OutputLength -= done;
}

int OutputDueMs(const Line& line) {
  if (line.OutputLength == 0 || line.OutputBlocked || !line.Connected) return -1;
  if (line.Fast) return 0;
  uint64_t now = NowNs();
  return line.OutputFreeAtNs <= now ? 0 : static_cast<int>((line.OutputFreeAtNs - now + 999'999) / 1'000'000);
}

void DropInput(Line& line) { line.InputStart = line.InputEnd = 0; }

bool TakeStopRequest(Line& line) {
  for (int i = line.InputStart; i < line.InputEnd; ++i) {
    if (line.Input[i] != 0x18) continue;
    line.InputStart = i + 1;
    if (line.InputStart == line.InputEnd) line.InputStart = line.InputEnd = 0;
    return true;
  }
  return false;
}

}  // namespace board
