// The simulated board's figures, from its own pseudo-terminal as a user sees
// it: the CPU's speed in --fast on a tight loop (a program of known cycles
// from G to its SWI), the monitor's CPU while it waits at its prompt, and the
// CPU a program costs at the real 2 MHz E clock. Prints three rows of the
// bench table. usage: board_bench BUILD_DIR [SECONDS]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double EClockHz = 2'000'000;
constexpr int OuterTurns = 2000;
// LDY #2000; L1: LDX #0; L2: DEX; BNE L2; DEY; BNE L1; SWI
const std::vector<int> TightLoop = {0x18, 0xCE, OuterTurns >> 8, OuterTurns & 0xFF, 0xCE, 0x00, 0x00,
                                    0x09, 0x26, 0xFD, 0x18, 0x09, 0x26, 0xF6, 0x3F};
// LDX + 65536 x (DEX 3 + BNE 3) + DEY 4 + BNE 3 each outer turn, and LDY 4 + SWI 14.
constexpr double TightLoopCycles = OuterTurns * (3.0 + 65536.0 * 6 + 4 + 3) + 4 + 14;

struct Board {
  pid_t Pid = -1;
  int Line = -1;
  bool Start(const std::string& program, bool fast) {
    int out[2];
    if (pipe(out) != 0) return false;
    Pid = fork();
    if (Pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      if (fast) execl(program.c_str(), program.c_str(), "--fast", static_cast<char*>(nullptr));
      else execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string first;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') first += c;
    close(out[0]);
    if (first.rfind("board: ", 0) != 0) return false;
    Line = open(first.substr(7).c_str(), O_RDWR | O_NOCTTY);
    termios t;
    if (Line < 0 || tcgetattr(Line, &t) != 0) return false;
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    return tcsetattr(Line, TCSANOW, &t) == 0;
  }
  ~Board() {
    if (Line >= 0) close(Line);
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
  }
  void Send(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(Line, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  bool WaitFor(const std::string& wanted, int ms) {
    std::string got;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.find(wanted) == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      pollfd p{Line, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char chunk[4096];
      ssize_t n = read(Line, chunk, sizeof chunk);
      if (n <= 0) return false;
      got.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }
  long CpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::string field;
    std::istringstream rest(all.substr(close + 2));
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i >= 14) ticks += std::stol(field);
    return ticks;
  }
  // Loads code at $2000 and answers once the load is done.
  bool Load(const std::vector<int>& code) {
    std::vector<int> bytes{static_cast<int>(code.size()) + 3, 0x20, 0x00};
    bytes.insert(bytes.end(), code.begin(), code.end());
    int sum = 0;
    std::string record = "S1";
    char hex[3];
    for (int b : bytes) {
      std::snprintf(hex, sizeof hex, "%02X", b);
      record += hex;
      sum += b;
    }
    std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFF);
    Send("LOAD T\r" + record + hex + "S9030000FC");
    return WaitFor("done\r\n> ", 10000);
  }
};

// Percent of one core the board used over seconds.
double CpuPercent(const Board& board, int seconds) {
  long before = board.CpuTicks();
  auto started = Clock::now();
  sleep(static_cast<unsigned>(seconds));
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  return 100.0 * (board.CpuTicks() - before) / sysconf(_SC_CLK_TCK) / elapsed;
}

void Row(const char* figure, double value, const char* limit, double ratio, const char* target, bool pass) {
  std::printf("| %s | %.2f | %s | %.2f | %s | %s |\n", figure, value, limit, ratio, target, pass ? "pass" : "FAIL");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: board_bench BUILD_DIR [SECONDS]\n");
    return 2;
  }
  std::string program = std::string(argv[1]) + "/tools/board";
  int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  bool allPass = true;

  Board fast;
  if (!fast.Start(program, true) || !fast.WaitFor("> ", 5000) || !fast.Load(TightLoop)) {
    std::fprintf(stderr, "board_bench: the board did not start or load (%s)\n", program.c_str());
    return 1;
  }
  auto started = Clock::now();
  fast.Send("G 2000\r");
  bool ended = fast.WaitFor("SWI at", 120000);
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  double mhz = ended ? TightLoopCycles / elapsed / 1e6 : 0;
  bool pass = mhz >= 100 * EClockHz / 1e6;
  allPass &= pass;
  Row("board CPU in --fast, tight loop (M E-cycles/s)", mhz, "2 MHz x 100 = 200", mhz / 200, ">= 200", pass);

  Board real;
  if (!real.Start(program, false) || !real.WaitFor("> ", 5000) || !real.Load({0x20, 0xFE})) {
    std::fprintf(stderr, "board_bench: the board did not start at real speed\n");
    return 1;
  }
  double idle = CpuPercent(real, seconds);
  pass = idle < 1.0;
  allPass &= pass;
  Row("board monitor waiting at its prompt (% of a core)", idle, "limit 1", idle / 1.0, "< 1", pass);

  real.Send("G 2000\r");  // BRA *: the CPU busy at the E clock's rate
  real.WaitFor("G 2000\r\n", 2000);
  double running = CpuPercent(real, seconds);
  pass = running < 5.0;
  allPass &= pass;
  Row("board running a program at 2 MHz (% of a core)", running, "limit 5", running / 5.0, "< 5 (aim)", pass);
  return allPass ? 0 : 1;
}
