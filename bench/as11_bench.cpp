// as11 against GNU as for the 68HC11: a generated 5000-line program (loops,
// tables, bit instructions, subroutine calls), written once in Motorola syntax
// for as11 and once in GNU syntax for m68hc11-as; as11 makes its listing and
// S-records, GNU as only its object file. Ten pairs of runs for each run asked, interleaved; prints
// one row of the bench table with the medians. usage: bench_as11 BUILD_DIR [RUNS]
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kLines = 5000;

// One statement in both syntaxes.
struct Statement {
  std::string Motorola, Gnu;
};

// The i-th line of the program: a label every eight lines, branches back to
// the last label, so every branch stays in range.
Statement Line(int i) {
  int label = i / 8;
  char back_label[16];
  std::snprintf(back_label, sizeof back_label, "L%d", label);
  std::string back = back_label;
  std::string here = i % 8 == 0 ? back : std::string();
  char motorola[96], gnu[96];
  int n = i % 251;
  switch (i % 8) {
    case 0: std::snprintf(motorola, sizeof motorola, "ldaa #$%02X", n);
            std::snprintf(gnu, sizeof gnu, "ldaa #0x%02X", n); break;
    case 1: std::snprintf(motorola, sizeof motorola, "staa $%02X", n);
            std::snprintf(gnu, sizeof gnu, "staa *0x%02X", n); break;
    case 2: std::snprintf(motorola, sizeof motorola, "ldx #$%04X", 0x1000 + n);
            std::snprintf(gnu, sizeof gnu, "ldx #0x%04X", 0x1000 + n); break;
    case 3: std::snprintf(motorola, sizeof motorola, "ldab %d,x", n);
            std::snprintf(gnu, sizeof gnu, "ldab %d,x", n); break;
    case 4: std::snprintf(motorola, sizeof motorola, "bset %d,x,#$%02X", n, 1 << (i % 7));
            std::snprintf(gnu, sizeof gnu, "bset %d,x,#0x%02X", n, 1 << (i % 7)); break;
    case 5: std::snprintf(motorola, sizeof motorola, "addd $%04X", 0x2000 + n);
            std::snprintf(gnu, sizeof gnu, "addd 0x%04X", 0x2000 + n); break;
    case 6: std::snprintf(motorola, sizeof motorola, "brclr %d,y,#$80,%s", n, back.c_str());
            std::snprintf(gnu, sizeof gnu, "brclr %d,y,#0x80,%s", n, back.c_str()); break;
    default: std::snprintf(motorola, sizeof motorola, "bne %s", back.c_str());
             std::snprintf(gnu, sizeof gnu, "bne %s", back.c_str()); break;
  }
  Statement statement;
  statement.Motorola.append(here).append("\t").append(motorola).append("\tline ");
  statement.Motorola.append(std::to_string(i));
  statement.Gnu.append(here).append(here.empty() ? "\t" : ":\t").append(gnu).append("\t; line ");
  statement.Gnu.append(std::to_string(i));
  return statement;
}

void WritePrograms(const std::filesystem::path& dir) {
  std::ofstream motorola(dir / "prog.asm"), gnu(dir / "prog.s");
  motorola << "\torg\t$8000\n";
  gnu << "\t.sect .text\n";
  for (int i = 0; i < kLines - 1; ++i) {
    Statement statement = Line(i);
    motorola << statement.Motorola << "\n";
    gnu << statement.Gnu << "\n";
  }
}

// Runs argv in dir with standard output to a file; returns the wall time in
// milliseconds, or -1 when the program failed.
double TimeRun(const std::filesystem::path& dir, std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = (dir / "out.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_as11 BUILD_DIR [RUNS]\n");
    return 2;
  }
  std::string as11 = std::filesystem::absolute(std::string(argv[1]) + "/as11").string();
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char pattern[] = "/tmp/korvanel-as11-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  std::filesystem::path dir = pattern;
  WritePrograms(dir);
  std::vector<double> ours, gnu;
  // A run lasts a few milliseconds, mostly starting the program: ten pairs a
  // requested run, so that one busy moment of the machine cannot tip the median.
  for (int i = 0; i < 10 * runs; ++i) {
    ours.push_back(TimeRun(dir, {as11, "prog.asm", "-", "l"}));
    gnu.push_back(TimeRun(dir, {"m68hc11-as", "-o", "prog.o", "prog.s"}));
  }
  std::filesystem::remove_all(dir);
  bool failed = std::count(ours.begin(), ours.end(), -1.0) || std::count(gnu.begin(), gnu.end(), -1.0);
  if (failed) {
    std::printf("| as11, %d-line 68HC11 program with a listing (ms) | - | GNU as - | - | <= 1 | FAIL |\n",
                kLines);
    std::fprintf(stderr, "bench_as11: an assembler failed (is binutils-m68hc1x installed?)\n");
    return 1;
  }
  double k = Median(ours), g = Median(gnu);
  bool pass = k <= g;
  std::printf("| as11, %d-line 68HC11 program with a listing (ms) | %.2f | GNU as %.2f | %.2f | <= 1 | %s |\n",
              kLines, k, g, k / g, pass ? "pass" : "FAIL");
  return pass ? 0 : 1;
}
