// See session.h.
#include "board/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/cpu.h"
#include "board/peripherals.h"
#include "board/srecord.h"

namespace board {

namespace {

constexpr int IdleNapMs = 50;                       // how often to look for someone opening the slave
constexpr uint64_t RealSliceNs = 1'000'000;         // at real speed the CPU catches up with the clock this often
constexpr uint64_t MostCatchUpCycles = EClockHz / 10;  // a host that fell behind drops time beyond this
constexpr uint64_t FastSliceCycles = 1'000'000;     // flat out, the line is looked at this often
constexpr uint64_t SpeedCheckNs = 50'000'000;       // the slave's speed is read again at most this often

// A ROM of the user's is switched on when the line is first opened, as a board
// is with its terminal attached, so what it says at reset is heard.
bool RomPoweredOn(const BoardSession& s) { return s.UserRom && s.Greeted; }
bool ProgramRunning(const BoardSession& s) { return RomPoweredOn(s) || s.Built.Mode == MonitorMode::Running; }

// ---- Memory image --------------------------------------------------------------

uint8_t DumpImage[65536];  // the bus as the CPU sees it, for --dump

// Written aside and renamed, so a reader never sees half an image.
void WriteDump(BoardSession& s) {
  if (!s.Options.DumpFile) return;
  for (int a = 0; a < 65536; ++a) DumpImage[a] = Peek(s.M, static_cast<uint16_t>(a));
  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, "%s.new", s.Options.DumpFile);
  FILE* f = std::fopen(temporary, "wb");
  bool written = f && std::fwrite(DumpImage, 1, sizeof DumpImage, f) == sizeof DumpImage;
  if (f && std::fclose(f) != 0) written = false;
  if (!written || std::rename(temporary, s.Options.DumpFile) != 0)
    std::fprintf(stderr, "board: cannot write %s: %s\n", s.Options.DumpFile, std::strerror(errno));
}

// ---- A ROM of the user's ------------------------------------------------------------

struct RomLoader : SRecordSink {
  Machine* M = nullptr;
  int Outside = -1;   // the first address that no memory backs, or -1
  bool Ended = false;
  void Data(uint16_t address, uint8_t byte) override {
    if (!StoreDirect(*M, address, byte) && Outside < 0) Outside = address;
  }
  void End() override { Ended = true; }
};

bool LoadUserRom(BoardSession& s) {
  FILE* f = std::fopen(s.Options.RomFile, "rb");
  if (!f) {
    std::fprintf(stderr, "board: cannot read %s: %s\n", s.Options.RomFile, std::strerror(errno));
    return false;
  }
  SRecordReader reader;
  RomLoader loader;
  loader.M = &s.M;
  for (int c; !loader.Ended && (c = std::fgetc(f)) != EOF;) ReadRecordByte(reader, static_cast<uint8_t>(c), loader);
  std::fclose(f);
  const char* problem = reader.ChecksumFailed ? "a record's checksum is wrong"
                        : reader.ReceiveFailed ? "a record holds something that is not hex"
                        : loader.Outside >= 0 ? "a record is outside the board's memory" : nullptr;
  if (problem) {
    std::fprintf(stderr, "board: %s: %s (at %04X)\n", s.Options.RomFile, problem,
                 reader.ChecksumFailed ? reader.FailedAddress : loader.Outside < 0 ? 0 : loader.Outside);
    return false;
  }
  Reset(s.M);  // the vectors are in place now
  return true;
}

// ---- The line ------------------------------------------------------------------------

void Disconnect(BoardSession& s) {
  s.Wire.Connected = false;
  s.Wire.Stalled = false;
  s.Wire.OutputLength = 0;
  DropInput(s.Wire);
  if (!s.UserRom) LineClosed(s.Built);
  if (s.Options.Once) s.StopRequested = true;
}

// With nobody on the slave, poll reports POLLHUP at once; the first turn
// without it is someone opening the line.
void CheckConnection(BoardSession& s, const sigset_t& unblocked) {
  if (s.Wire.Connected) return;
  pollfd p{s.Wire.Master, POLLIN, 0};
  timespec now{0, 0};
  if (ppoll(&p, 1, &now, &unblocked) > 0 && (p.revents & POLLHUP)) return;
  s.Wire.Connected = true;
  RefreshLineSpeed(s.Wire);
  s.LastSpeedCheckNs = NowNs();
  if (!s.UserRom) GreetLine(s.Built, !s.Greeted);
  s.Greeted = true;
}

void ReadLine(BoardSession& s) {
  if (!s.Wire.Connected) return;
  bool hadInput = s.Wire.ByteWaiting();
  if (!FillInput(s.Wire)) {
    Disconnect(s);
    return;
  }
  uint64_t now = NowNs();
  if (!hadInput && s.Wire.ByteWaiting() && now - s.LastSpeedCheckNs >= SpeedCheckNs) {
    RefreshLineSpeed(s.Wire);  // the other end may have changed it since
    s.LastSpeedCheckNs = now;
  }
}

// ---- The monitor at its prompt ------------------------------------------------------

// Bytes go to the monitor no faster than the line carries them.
void FeedMonitor(BoardSession& s) {
  Line& w = s.Wire;
  uint32_t character = w.ByteCycles();
  while (w.ByteWaiting() && s.Built.Mode != MonitorMode::Running) {
    if (character && s.M.Cycles < s.NextInputAt) return;
    MonitorReceive(s.Built, w.NextByte());
    s.NextInputAt = std::max(s.NextInputAt, s.M.Cycles - std::min<uint64_t>(s.M.Cycles, 2 * character)) + character;
  }
  if (s.Built.Mode != MonitorMode::Running && s.M.Cycles >= MonitorDeadline(s.Built)) MonitorTick(s.Built);
}

// ---- A program running --------------------------------------------------------------

void RunProgram(BoardSession& s, uint64_t owedCycles) {
  Machine& m = s.M;
  if (!s.UserRom && TakeStopRequest(s.Wire)) StopRun(m, StopReason::LineStop, m.Cpu.PC);
  // A full buffer nobody takes from (STOP, or flat out with RDRF never read)
  // is lost as overruns are, so the line keeps moving and a Ctrl-X gets through.
  bool full = s.Wire.InputStart == 0 && s.Wire.InputEnd == LineInputCapacity;
  if (full && (m.State == CpuState::Stopped || s.Options.Fast)) DropInput(s.Wire);
  if (s.Wire.ByteWaiting()) LineInputArrived(m);
  bool flatOut = s.Options.Fast && m.State == CpuState::Running;
  uint64_t target = m.Cycles + (flatOut ? FastSliceCycles : std::min(owedCycles, MostCatchUpCycles));
  RunUntil(m, target);
  if (m.State != CpuState::Running && m.Cycles < target) m.Cycles = target;  // the wait lasted this long
  if (m.Stop != StopReason::None && !s.UserRom) {
    FinishTransmitting(m);
    DropInput(s.Wire);  // what was typed for the program is not for the monitor
    ProgramStopped(s.Built);
    s.NextInputAt = m.Cycles;
  }
}

// ---- Sleeping ----------------------------------------------------------------------

int CyclesToMs(uint64_t cycles) {
  uint64_t ms = (cycles * NsPerCycle + 999'999) / 1'000'000;
  return static_cast<int>(std::min<uint64_t>(ms, 60'000));
}

// How long the loop may sleep: -1 for as long as the line stays quiet.
int SleepMs(const BoardSession& s) {
  const Machine& m = s.M;
  uint64_t due = NoEvent;
  if (ProgramRunning(s)) {
    if (m.State == CpuState::Running) return s.Options.Fast ? 0 : static_cast<int>(RealSliceNs / 1'000'000);
    if (m.State == CpuState::Waiting) due = m.NextEvent;
  } else if (s.UserRom) {
    return -1;  // not switched on yet: only someone opening the line matters
  } else {
    due = MonitorDeadline(s.Built);
    if (s.Wire.HasInput()) due = std::min(due, s.NextInputAt);
  }
  if (due == NoEvent) return -1;
  return due <= m.Cycles ? 0 : CyclesToMs(due - m.Cycles);
}

void Sleep(BoardSession& s, const sigset_t& unblocked) {
  int ms = SleepMs(s);
  int output = OutputDueMs(s.Wire);
  if (output >= 0 && (ms < 0 || output < ms)) ms = output;
  if (!s.Wire.Connected) {
    // The master reports a hang-up at once while nobody holds the slave: a timed nap instead.
    if (ms < 0 || ms > IdleNapMs) ms = IdleNapMs;
    timespec nap{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
    ppoll(nullptr, 0, &nap, &unblocked);
    return;
  }
  short events = s.Wire.InputEnd < LineInputCapacity ? POLLIN : 0;
  if (s.Wire.OutputBlocked) events |= POLLOUT;  // the pty was full: wake when it drains
  pollfd p{s.Wire.Master, events, 0};
  timespec limit{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
  int ready = ppoll(&p, 1, ms < 0 ? nullptr : &limit, &unblocked);
  if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) Disconnect(s);
}

// Says why the board does not start; false, for StartBoard to return.
bool CannotCreate(const char* path) {
  std::fprintf(stderr, "board: cannot create %s: %s\n", path, std::strerror(errno));
  return false;
}

}  // namespace

bool ParseBoardOptions(int argc, char** argv, BoardOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool hasValue = i + 1 < argc;
    if (!std::strcmp(a, "--once")) o.Once = true;
    else if (!std::strcmp(a, "--fast")) o.Fast = true;
    else if (!std::strcmp(a, "--link") && hasValue) o.LinkPath = argv[++i];
    else if (!std::strcmp(a, "--name-file") && hasValue) o.NameFile = argv[++i];
    else if (!std::strcmp(a, "--dump") && hasValue) o.DumpFile = argv[++i];
    else if (!std::strcmp(a, "--rom") && hasValue) o.RomFile = argv[++i];
    else if (!std::strcmp(a, "--port-e") && hasValue) {
      char* end = nullptr;
      unsigned long value = std::strtoul(argv[++i], &end, 16);
      if (!end || *end != '\0' || value > 0xFF) return false;
      o.PortE = static_cast<uint8_t>(value);
    } else {
      return false;
    }
  }
  return true;
}

bool StartBoard(BoardSession& s) {
  s.Wire.Fast = s.Options.Fast;
  s.M.Link = &s.Wire;
  s.M.PortEInputs = s.Options.PortE;
  if (s.Options.RomFile) {
    s.UserRom = true;
    std::memset(s.M.Rom, 0xFF, sizeof s.M.Rom);
    PowerOn(s.M);
    if (!LoadUserRom(s)) return false;
  } else {
    StartMonitor(s.Built, s.M, s.Wire, s.Options.Fast);
  }
  if (!OpenLine(s.Wire)) {
    std::fprintf(stderr, "board: cannot set up the pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  if (s.Options.NameFile) {
    FILE* f = std::fopen(s.Options.NameFile, "w");
    if (!f) return CannotCreate(s.Options.NameFile);
    std::fprintf(f, "%s\n", s.Wire.SlavePath);
    std::fclose(f);
  }
  if (s.Options.LinkPath) {
    unlink(s.Options.LinkPath);  // a link left by an earlier run points at a dead pty
    if (symlink(s.Wire.SlavePath, s.Options.LinkPath) != 0) return CannotCreate(s.Options.LinkPath);
  }
  // The link and the name file come first, so whoever reads this line finds them.
  std::printf("board: %s\n", s.Wire.SlavePath);
  std::fflush(stdout);
  s.LastWallNs = NowNs();
  return true;
}

void ServeOnce(BoardSession& s, const sigset_t& unblocked) {
  uint64_t now = NowNs();
  uint64_t owed = (now - s.LastWallNs) / NsPerCycle;
  s.LastWallNs += owed * NsPerCycle;
  CheckConnection(s, unblocked);
  ReadLine(s);
  bool wasLoading = !s.UserRom && s.Built.Mode == MonitorMode::Settle;
  if (ProgramRunning(s)) {
    RunProgram(s, owed);
  } else if (!s.UserRom) {
    s.M.Cycles += owed;  // the clock runs on while the monitor waits
    FeedMonitor(s);
  }
  if (wasLoading && s.Built.Mode != MonitorMode::Settle) WriteDump(s);
  FlushOutput(s.Wire, false);
  Sleep(s, unblocked);
}

void FinishBoard(BoardSession& s) {
  FlushOutput(s.Wire, true);
  WriteDump(s);
  if (s.Options.LinkPath) unlink(s.Options.LinkPath);
}

}  // namespace board
