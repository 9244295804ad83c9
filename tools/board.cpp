// board: a 68HC11 evaluation board's monitor at the far end of a pseudo-terminal.
// It opens a pty pair, prints the slave's path ("board: /dev/pts/N") and then
// answers on the master like the board would: a banner and a "> " prompt, the
// typed line echoed (CR becomes CR LF), and the commands LOAD (or LOAD T), MD
// and HELP. LOAD takes S-records with no echo, parsed byte by byte from big
// reads so nothing ever needs pacing: anything before an "S" is skipped, each
// record is framed by its own count, every checksum is checked, S1 records go
// into a 64 KB memory image and S9 ends the load with "done" or the error.
// While nobody holds the slave the master reports a hang-up; the board then
// naps on a timeout instead of spinning, and greets whoever opens it next.
//
// usage: board [--link PATH] [--name-file FILE] [--dump FILE] [--once]
//   --link PATH       make PATH a symbolic link to the slave (removed at exit)
//   --name-file FILE  write the slave's path to FILE
//   --dump FILE       write the 64 KB memory image to FILE after every load and at exit
//   --once            exit when the other end closes the line
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int MemorySize = 65536;
constexpr int ReadChunk = 4096;
constexpr int LineCapacity = 80;
constexpr int RecordCapacity = 256;      // a count byte can announce at most 255 more bytes
constexpr int IdleNapMs = 50;            // how long to wait for someone to open the slave
constexpr int SettleMs = 250;            // input after S9 is swallowed this long, as the monitor does
constexpr int DefaultDumpLines = 8;      // MD with one address shows this many lines of 16

struct Options {
  const char* LinkPath = nullptr;  // symbolic link to the slave, or none
  const char* NameFile = nullptr;  // file that receives the slave's path, or none
  const char* DumpFile = nullptr;  // memory image written after loads and at exit, or none
  bool Once = false;               // exit when the other end closes
};

enum class Mode { Command, Load, Settle };

struct LoadState {
  bool InRecord;                    // an "S" and its type have been seen
  bool TypeSeen;                    // the type digit after "S" has been read
  char Type;                        // record type digit ('0'..'9')
  uint8_t Bytes[RecordCapacity];    // count, address, data, checksum as decoded so far
  int ByteCount;                    // bytes decoded into Bytes
  int HighNibble;                   // first hex digit of a pair, or -1
  bool ChecksumFailed;              // some record's checksum was wrong
  uint16_t FailedAddress;           // address of the first record that failed
  bool ReceiveFailed;               // a record held something that is not hex
};

struct Board {
  Options Opt;
  int Master = -1;                  // the pty master we speak through
  char SlavePath[128] = {};         // what the other end opens
  bool Connected = false;           // someone holds the slave now
  bool Greeted = false;             // the banner has been shown once
  Mode Current = Mode::Command;
  char Line[LineCapacity + 1] = {}; // the command being typed
  int LineLength = 0;
  bool LastWasCr = false;           // swallow the LF of a CR LF pair
  LoadState Load{};
  timespec SettleUntil{};           // end of the quiet time after S9
  uint8_t Memory[MemorySize];       // the board's address space
};

Board TheBoard;                     // the one board this process plays
volatile sig_atomic_t StopRequested = 0;

void OnStopSignal(int) { StopRequested = 1; }

// ---- Talking back ------------------------------------------------------------

// Writes everything or gives up when the line goes away; output is small, so a
// short wait for room is enough and never blocks the board for long.
void Send(const char* bytes, int length) {
  while (length > 0 && TheBoard.Master >= 0) {
    ssize_t n = write(TheBoard.Master, bytes, static_cast<size_t>(length));
    if (n > 0) {
      bytes += n;
      length -= static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{TheBoard.Master, POLLOUT, 0};
      if (poll(&p, 1, 1000) > 0 && !(p.revents & (POLLHUP | POLLERR))) continue;
    }
    return;
  }
}

void Send(const char* text) { Send(text, static_cast<int>(std::strlen(text))); }

void SendPrompt() { Send("> "); }

// ---- Memory image --------------------------------------------------------------

// Written aside and renamed, so a reader never sees half an image.
void WriteDump() {
  if (!TheBoard.Opt.DumpFile) return;
  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, "%s.new", TheBoard.Opt.DumpFile);
  FILE* f = std::fopen(temporary, "wb");
  bool written = f && std::fwrite(TheBoard.Memory, 1, MemorySize, f) == MemorySize;
  if (f && std::fclose(f) != 0) written = false;
  if (!written || std::rename(temporary, TheBoard.Opt.DumpFile) != 0)
    std::fprintf(stderr, "board: cannot write %s: %s\n", TheBoard.Opt.DumpFile, std::strerror(errno));
}

// ---- S-record loading ------------------------------------------------------------

void StartLoad() {
  std::memset(&TheBoard.Load, 0, sizeof TheBoard.Load);
  TheBoard.Load.HighNibble = -1;
  TheBoard.Current = Mode::Load;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AddMilliseconds(timespec& t, int ms) {
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_nsec += static_cast<long>(ms) * 1000000L;
  t.tv_sec += t.tv_nsec / 1000000000L;
  t.tv_nsec %= 1000000000L;
}

void FinishLoad() {
  TheBoard.Current = Mode::Settle;
  AddMilliseconds(TheBoard.SettleUntil, SettleMs);
}

// Called when the quiet time after S9 is over: the verdict, then the prompt.
void ReportLoad() {
  WriteDump();  // before the verdict, so whoever sees "done" finds the image written
  const LoadState& l = TheBoard.Load;
  char message[64];
  if (l.ChecksumFailed)
    std::snprintf(message, sizeof message, "\r\nchecksum error at %04X\r\n", l.FailedAddress);
  else if (l.ReceiveFailed)
    std::snprintf(message, sizeof message, "\r\nrcv error\r\n");
  else
    std::snprintf(message, sizeof message, "\r\ndone\r\n");
  Send(message);
  SendPrompt();
  TheBoard.Current = Mode::Command;
}

// A complete record: checksum first, then S1 data into memory or S9 to end.
void ProcessRecord() {
  LoadState& l = TheBoard.Load;
  l.InRecord = false;
  unsigned sum = 0;
  for (int i = 0; i < l.ByteCount; ++i) sum += l.Bytes[i];
  uint16_t address = l.ByteCount >= 3 ? static_cast<uint16_t>(l.Bytes[1] << 8 | l.Bytes[2]) : 0;
  if ((sum & 0xFF) != 0xFF) {
    if (!l.ChecksumFailed) l.FailedAddress = address;
    l.ChecksumFailed = true;
    if (l.Type == '9') FinishLoad();
    return;
  }
  if (l.Type == '1' && l.ByteCount >= 4) {
    for (int i = 3; i < l.ByteCount - 1; ++i)
      TheBoard.Memory[static_cast<uint16_t>(address + (i - 3))] = l.Bytes[i];
  } else if (l.Type == '9') {
    FinishLoad();
  }
}

void BeginRecord() {
  LoadState& l = TheBoard.Load;
  l.InRecord = true;
  l.TypeSeen = false;
  l.ByteCount = 0;
  l.HighNibble = -1;
}

// One byte of a record: the type digit, then hex pairs until the count is met.
void RecordByte(uint8_t c) {
  LoadState& l = TheBoard.Load;
  if (!l.TypeSeen) {
    if (c < '0' || c > '9') { l.ReceiveFailed = true; l.InRecord = false; return; }
    l.Type = static_cast<char>(c);
    l.TypeSeen = true;
    return;
  }
  int v = HexValue(c);
  if (v < 0) {  // a broken record: note it and look for the next "S"
    l.ReceiveFailed = true;
    l.InRecord = false;
    if (c == 'S') BeginRecord();
    return;
  }
  if (l.HighNibble < 0) { l.HighNibble = v; return; }
  l.Bytes[l.ByteCount++] = static_cast<uint8_t>(l.HighNibble << 4 | v);
  l.HighNibble = -1;
  if (l.ByteCount == l.Bytes[0] + 1) ProcessRecord();
}

void LoadByte(uint8_t c) {
  if (c == 0x18 || c == 0x03) {  // Ctrl-X or Ctrl-C gives up the load
    Send("\r\nload aborted\r\n");
    SendPrompt();
    TheBoard.Current = Mode::Command;
    return;
  }
  if (TheBoard.Load.InRecord) { RecordByte(c); return; }
  if (c == 'S') BeginRecord();  // CR, LF, blanks and noise between records are skipped
}

// ---- Commands -------------------------------------------------------------------

// Reads one hex address from text; false when there is none or it is not hex.
bool ParseAddress(const char*& text, uint16_t& address) {
  while (*text == ' ') ++text;
  int digits = 0;
  unsigned value = 0;
  for (; HexValue(static_cast<uint8_t>(*text)) >= 0; ++text, ++digits)
    value = value << 4 | static_cast<unsigned>(HexValue(static_cast<uint8_t>(*text)));
  if (digits == 0 || digits > 4 || (*text != ' ' && *text != '\0')) return false;
  address = static_cast<uint16_t>(value);
  return true;
}

void DumpLine(unsigned start) {
  char out[96];
  int n = std::snprintf(out, sizeof out, "%04X ", start & 0xFFFF);
  for (unsigned i = 0; i < 16; ++i)
    n += std::snprintf(out + n, sizeof out - n, " %02X", TheBoard.Memory[(start + i) & 0xFFFF]);
  n += std::snprintf(out + n, sizeof out - n, "  ");
  for (unsigned i = 0; i < 16; ++i) {
    uint8_t b = TheBoard.Memory[(start + i) & 0xFFFF];
    out[n++] = (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
  }
  std::snprintf(out + n, sizeof out - n, "\r\n");
  Send(out);
}

// MD addr [addr2]: lines of 16 bytes from addr's line up to the one holding addr2.
void MemoryDump(const char* arguments) {
  uint16_t first = 0, last = 0;
  if (!ParseAddress(arguments, first)) { Send("What?\r\n"); return; }
  while (*arguments == ' ') ++arguments;
  unsigned lines = DefaultDumpLines;
  if (*arguments != '\0') {
    if (!ParseAddress(arguments, last)) { Send("What?\r\n"); return; }
    lines = last >= first ? (last / 16u) - (first / 16u) + 1u : 1u;
  }
  for (unsigned i = 0; i < lines; ++i) DumpLine((first & 0xFFF0u) + i * 16u);
}

void Help() {
  Send("LOAD T         load S-records from this port\r\n"
       "MD addr [end]  show memory in hex\r\n"
       "HELP           this list\r\n");
}

bool SameWord(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if ((*text & ~0x20) != *word) return false;
  return *text == ' ' || *text == '\0';
}

void RunCommand() {
  TheBoard.Line[TheBoard.LineLength] = '\0';
  const char* line = TheBoard.Line;
  while (*line == ' ') ++line;
  const char* rest = line;
  while (*rest && *rest != ' ') ++rest;
  while (*rest == ' ') ++rest;
  TheBoard.LineLength = 0;
  if (*line == '\0') {
  } else if (SameWord(line, "LOAD") && (*rest == '\0' || SameWord(rest, "T"))) {
    StartLoad();
    return;  // no prompt: the monitor waits silently for records
  } else if (SameWord(line, "MD")) {
    MemoryDump(rest);
  } else if (SameWord(line, "HELP")) {
    Help();
  } else {
    Send("What?\r\n");
  }
  SendPrompt();
}

// Command mode: the typed line is echoed and run on CR.
void CommandByte(uint8_t c) {
  bool afterCr = TheBoard.LastWasCr;
  TheBoard.LastWasCr = (c == '\r');
  if (c == '\n' && afterCr) return;
  if (c == '\r' || c == '\n') {
    Send("\r\n");
    RunCommand();
  } else if (c == 8 || c == 127) {
    if (TheBoard.LineLength > 0) { --TheBoard.LineLength; Send("\b \b"); }
  } else if (c >= 0x20 && c < 0x7F && TheBoard.LineLength < LineCapacity) {
    TheBoard.Line[TheBoard.LineLength++] = static_cast<char>(c);
    char echo = static_cast<char>(c);
    Send(&echo, 1);
  }
}

void ReceiveBytes(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    switch (TheBoard.Current) {
      case Mode::Command: CommandByte(bytes[i]); break;
      case Mode::Load: LoadByte(bytes[i]); break;
      case Mode::Settle: break;  // the monitor empties its input before answering
    }
  }
}

// ---- The line ------------------------------------------------------------------------

void Greet() {
  if (!TheBoard.Greeted) {
    Send("\r\nBoard monitor 68HC11, 64K RAM simulated\r\nType HELP for the commands.\r\n");
    TheBoard.Greeted = true;
  } else {
    Send("\r\n");
  }
  SendPrompt();
}

void Disconnect() {
  TheBoard.Connected = false;
  TheBoard.Current = Mode::Command;  // a load cut short by a closed line is dropped
  TheBoard.LineLength = 0;
  if (TheBoard.Opt.Once) StopRequested = 1;
}

// Milliseconds to wait in poll: the nap while unconnected, the settle deadline, or forever.
int PollTimeout() {
  int timeout = TheBoard.Connected ? -1 : IdleNapMs;
  if (TheBoard.Current == Mode::Settle) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (TheBoard.SettleUntil.tv_sec - now.tv_sec) * 1000L +
              (TheBoard.SettleUntil.tv_nsec - now.tv_nsec) / 1000000L;
    int left = ms < 0 ? 0 : static_cast<int>(ms);
    timeout = (timeout < 0 || left < timeout) ? left : timeout;
  }
  return timeout;
}

bool SettleOver() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec& until = TheBoard.SettleUntil;
  return now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec);
}

// Reads what is there in big chunks; EIO means the other end has let go.
void DrainMaster() {
  uint8_t chunk[ReadChunk];
  for (;;) {
    ssize_t n = read(TheBoard.Master, chunk, sizeof chunk);
    if (n > 0) { ReceiveBytes(chunk, static_cast<int>(n)); continue; }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    Disconnect();
    return;
  }
}

// One turn of the loop. With nobody on the slave, poll reports POLLHUP at
// once, so the wait is then a plain timed nap before looking again.
void ServeOnce(const sigset_t& unblocked) {
  int timeout = PollTimeout();
  pollfd p{TheBoard.Master, POLLIN, 0};
  if (!TheBoard.Connected) {
    timespec now{0, 0};
    if (ppoll(&p, 1, &now, &unblocked) > 0 && (p.revents & POLLHUP)) {
      timespec nap{0, static_cast<long>(timeout) * 1000000L};
      ppoll(nullptr, 0, &nap, &unblocked);
      return;
    }
    TheBoard.Connected = true;
    Greet();
  }
  timespec limit{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000L};
  int ready = ppoll(&p, 1, timeout < 0 ? nullptr : &limit, &unblocked);
  if (ready > 0 && (p.revents & POLLIN)) DrainMaster();
  else if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) Disconnect();
  if (TheBoard.Current == Mode::Settle && SettleOver()) ReportLoad();
}

// ---- Start and end ------------------------------------------------------------------

bool ParseOptions(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool hasValue = i + 1 < argc;
    if (!std::strcmp(a, "--once")) opt.Once = true;
    else if (!std::strcmp(a, "--link") && hasValue) opt.LinkPath = argv[++i];
    else if (!std::strcmp(a, "--name-file") && hasValue) opt.NameFile = argv[++i];
    else if (!std::strcmp(a, "--dump") && hasValue) opt.DumpFile = argv[++i];
    else return false;
  }
  return true;
}

// The slave is made raw here once: the pair keeps its settings across opens,
// so nothing the board writes comes back as an echo before the user's
// program has set the line up.
bool OpenPair() {
  TheBoard.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (TheBoard.Master < 0 || grantpt(TheBoard.Master) != 0 || unlockpt(TheBoard.Master) != 0) return false;
  if (ptsname_r(TheBoard.Master, TheBoard.SlavePath, sizeof TheBoard.SlavePath) != 0) return false;
  int slave = open(TheBoard.SlavePath, O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios t;
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);  // no echo, no CR/LF translation, no signals: bytes pass as they are
    tcsetattr(slave, TCSANOW, &t);
  }
  close(slave);
  int flags = fcntl(TheBoard.Master, F_GETFL);
  return fcntl(TheBoard.Master, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The link and the name file come first, so whoever reads the first line finds them.
bool PublishPath() {
  if (TheBoard.Opt.NameFile) {
    FILE* f = std::fopen(TheBoard.Opt.NameFile, "w");
    if (!f) return false;
    std::fprintf(f, "%s\n", TheBoard.SlavePath);
    std::fclose(f);
  }
  if (TheBoard.Opt.LinkPath) {
    unlink(TheBoard.Opt.LinkPath);  // a link left by an earlier run points at a dead pty
    if (symlink(TheBoard.SlavePath, TheBoard.Opt.LinkPath) != 0) return false;
  }
  std::printf("board: %s\n", TheBoard.SlavePath);
  std::fflush(stdout);
  return true;
}

// Stop signals are blocked except inside ppoll, so a stop is never missed between tests.
void InstallSignals(sigset_t& unblocked) {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &unblocked);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&unblocked, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseOptions(argc, argv, TheBoard.Opt)) {
    std::fprintf(stderr, "usage: board [--link PATH] [--name-file FILE] [--dump FILE] [--once]\n");
    return 2;
  }
  std::memset(TheBoard.Memory, 0xFF, sizeof TheBoard.Memory);
  sigset_t unblocked;
  InstallSignals(unblocked);
  if (!OpenPair() || !PublishPath()) {
    std::fprintf(stderr, "board: cannot set up the pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  while (!StopRequested) ServeOnce(unblocked);
  WriteDump();
  if (TheBoard.Opt.LinkPath) unlink(TheBoard.Opt.LinkPath);
  return 0;
}
