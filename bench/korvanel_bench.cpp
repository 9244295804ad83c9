// korvanel_bench: runs every figure several times in this one run, takes the
// median of each, and prints one table: figure | Korvanel | peer or limit |
// ratio | target | pass/fail. Peers (picocom, tio, cat, a plain redirect) are
// measured the same way in the same run; limits are the targets themselves.
//
//   korvanel_bench --bin <build dir> [--runs N] [--idle-runs N] [--idle-seconds S] [--only a,b]
//                  [--rows-from COMMAND]...
// Groups for --only: idle burst latency upload capture start memory alloc others
// (the rows of the --rows-from commands). Exits 1 when a row says FAIL.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/pty_session.h"

namespace {

struct Options {
  std::string Bin = ".";
  int Runs = 5;
  int IdleRuns = 3;
  double IdleSeconds = 10;
  std::string Only;  // comma-separated figure groups, empty: all
  std::vector<std::string> RowPrograms;  // commands that print rows of their own for the table
};

struct Row {
  std::string Figure, Korvanel, Peer, Ratio, Target, Verdict;
};

std::vector<Row> Table;

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> Repeat(int runs, const std::function<double()>& measure) {
  std::vector<double> values;
  for (int i = 0; i < runs; ++i) values.push_back(measure());
  return values;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Ratio(double a, double b) { return b > 0 ? Format("%.2f", a / b) : "-"; }
const char* Verdict(bool pass) { return pass ? "pass" : "FAIL"; }

void Add(Row row) {
  std::fprintf(stderr, "  %s: %s (%s)\n", row.Figure.c_str(), row.Korvanel.c_str(), row.Verdict.c_str());
  Table.push_back(std::move(row));
}

bool Wanted(const Options& options, const char* group) {
  if (options.Only.empty()) return true;
  std::string list = "," + options.Only + ",";
  return list.find(std::string(",") + group + ",") != std::string::npos;
}

// ---- Figure groups ------------------------------------------------------------------

void IdleFigures(const BenchPrograms& p, const Options& o) {
  std::fprintf(stderr, "idle CPU (%d x %.0f s each, interleaved)\n", o.IdleRuns, o.IdleSeconds);
  std::vector<double> pico, menu, terminal;
  for (int i = 0; i < o.IdleRuns; ++i) {
    pico.push_back(IdleCpuPercent(p, IdleWhere::Picocom, o.IdleSeconds));
    menu.push_back(IdleCpuPercent(p, IdleWhere::MainMenu, o.IdleSeconds));
    terminal.push_back(IdleCpuPercent(p, IdleWhere::Terminal, o.IdleSeconds));
  }
  double picocom = Median(pico);
  // One clock tick over the period is the finest figure /proc can give.
  double resolution = 100.0 / ClockTicksPerSecond() / o.IdleSeconds;
  const struct { const char* Name; double Value; } rows[] = {
      {"idle CPU, main menu (% of a core)", Median(menu)},
      {"idle CPU, terminal on a silent line (% of a core)", Median(terminal)}};
  for (const auto& row : rows) {
    double k = row.Value;
    bool pass = k >= 0 && k < 1.0 && k <= 10 * std::max(picocom, resolution);
    Add({row.Name, Format("%.2f", k), "picocom " + Format("%.2f", picocom), Ratio(k, picocom),
         "< 1, within 10x picocom", Verdict(pass)});
  }
}

void BurstFigures(const BenchPrograms& p, const Options& o) {
  constexpr long Bytes = 1024 * 1024;
  std::fprintf(stderr, "terminal burst (%d runs each, interleaved)\n", o.Runs);
  // Runs of the three programs take turns, so a change in the machine's load falls on all alike.
  std::vector<double> k, pico, tio, lost;
  bool screens = true, pIntact = true, tIntact = true;
  auto rate = [](const BurstResult& r) { return r.Seconds > 0 ? r.Bytes / r.Seconds / 1e6 : -1; };
  for (int i = 0; i < o.Runs; ++i) {
    BurstResult r = TerminalBurst(p, BurstViewer::Korvanel, Bytes);
    k.push_back(rate(r));
    screens = screens && r.ScreenIntact;
    r = TerminalBurst(p, BurstViewer::Picocom, Bytes);
    pico.push_back(rate(r));
    pIntact = pIntact && r.ScreenIntact;
    r = TerminalBurst(p, BurstViewer::Tio, Bytes);
    tio.push_back(rate(r));
    tIntact = tIntact && r.ScreenIntact;
    r = TerminalBurst(p, BurstViewer::Probe, Bytes);
    lost.push_back(static_cast<double>(r.LostBytes));
    screens = screens && r.ScreenIntact;
  }
  double km = Median(k), pm = Median(pico), tm = Median(tio);
  Add({"terminal burst, 1 MiB (MB/s) vs picocom", Format("%.2f", km), "picocom " + Format("%.2f", pm), Ratio(km, pm),
       ">= picocom", Verdict(km > 0 && km >= pm)});
  Add({"terminal burst, 1 MiB (MB/s) vs tio", Format("%.2f", km), "tio " + Format("%.2f", tm), Ratio(km, tm),
       ">= tio", Verdict(km > 0 && km >= tm)});
  double worst = *std::max_element(lost.begin(), lost.end());
  Add({"terminal burst, bytes lost (worst run; final screens intact)",
       Format("%.0f", worst) + (screens ? "; yes" : "; NO"),
       std::string("picocom ") + (pIntact ? "intact" : "NOT intact") + ", tio " + (tIntact ? "intact" : "NOT intact"),
       "-", "0", Verdict(worst == 0 && screens)});
}

// The p-th percentile by nearest rank.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

void LatencyFigures(const BenchPrograms& p, const Options& o) {
  constexpr int Samples = 100;
  // Twice the rounds of other figures: a round's median moves with the machine's
  // moment more than the margin of the target, the pooled samples of ten much less.
  int rounds = 2 * o.Runs;
  std::fprintf(stderr, "latency (%d rounds, %d samples a round and a way, each taken by the three viewers in turn)\n",
               rounds, Samples);
  LatencySamples k, pico, tio;
  for (int i = 0; i < rounds; ++i) LatencyRound(p, Samples, k, pico, tio);
  const struct { const char* Name; std::vector<double> LatencySamples::*Way; } ways[] = {
      {"latency, board byte to screen", &LatencySamples::ScreenMs}, {"latency, key to board", &LatencySamples::BoardMs}};
  for (const auto& way : ways) {
    double km = Median(k.*way.Way), pm = Median(pico.*way.Way), tm = Median(tio.*way.Way);
    Add({std::string(way.Name) + ", median (ms)", Format("%.3f", km),
         "picocom " + Format("%.3f", pm) + ", tio " + Format("%.3f", tm), Ratio(km, pm), "<= 1.2x picocom",
         Verdict(km > 0 && pm > 0 && km <= 1.2 * pm)});
    double k99 = Percentile(k.*way.Way, 99), p99 = Percentile(pico.*way.Way, 99), t99 = Percentile(tio.*way.Way, 99);
    Add({std::string(way.Name) + ", 99th percentile (ms)", Format("%.3f", k99),
         "picocom " + Format("%.3f", p99) + ", tio " + Format("%.3f", t99), Ratio(k99, p99), "< 2 ms",
         Verdict(k99 > 0 && k99 < 2)});
  }
}

void UploadFigures(const BenchPrograms& p, const Options& o) {
  // Three times the runs of other figures: 64 KiB take a few milliseconds, and
  // single runs of korvanel and of cat alike move between 20 and 38 MB/s.
  int runs = 3 * o.Runs;
  std::fprintf(stderr, "upload (%d runs each, interleaved)\n", runs);
  bool intact = true;
  std::vector<double> k, cat;
  for (int i = 0; i < runs; ++i) {
    UploadResult r = UploadThroughMenu(p);
    intact = intact && r.Intact;
    k.push_back(r.Bytes / r.Seconds / 1e6);
    r = UploadWithCat();
    intact = intact && r.Intact;
    cat.push_back(r.Bytes / r.Seconds / 1e6);
  }
  double km = Median(k), cm = Median(cat);
  Add({"upload, 64 KiB S-records (MB/s)", Format("%.2f", km) + (intact ? "" : " (bytes WRONG)"), "limit 1.00",
       Ratio(km, 1.0), ">= 1 MB/s", Verdict(intact && km >= 1.0)});
  Add({"upload vs cat file > pty (MB/s)", Format("%.2f", km), "cat " + Format("%.2f", cm), Ratio(km, cm),
       ">= 0.8x cat", Verdict(intact && km > 0 && cm > 0 && km >= 0.8 * cm)});
}

void CaptureFigures(const BenchPrograms& p, const Options& o) {
  // Three times the runs of other figures: a run takes a fraction of a second,
  // and single runs of both sides move by a tenth and more.
  int runs = 3 * o.Runs;
  std::fprintf(stderr, "capture (%d runs each, interleaved)\n", runs);
  bool complete = true;
  std::vector<double> k, plain, pty;
  for (int i = 0; i < runs; ++i) {
    CaptureResult r = CaptureRun(p);
    complete = complete && r.Complete;
    k.push_back(r.Seconds);
    plain.push_back(RedirectRun(p));
    pty.push_back(BarePtyCopyRun(p));
  }
  double km = Median(k), rm = Median(plain), pm = Median(pty);
  // The pseudo-terminal is what bounds a capture (programs must see a terminal,
  // their two outputs in one order); a redirect shows what a file alone costs.
  Add({"capture, 10 MiB of 80-char lines (s)", Format("%.3f", km) + (complete ? "" : " (file INCOMPLETE)"),
       "bare pty copied to a file " + Format("%.3f", pm), Ratio(km, pm), "<= 1.0x bare pty",
       Verdict(complete && km > 0 && pm > 0 && km <= pm)});
  Add({"capture vs a redirect to a file (s)", Format("%.3f", km), "redirect " + Format("%.3f", rm), Ratio(km, rm),
       "report", "-"});
}

void StartAndRedrawFigures(const BenchPrograms& p, const Options& o) {
  std::fprintf(stderr, "start, redraw (%d runs each)\n", 2 * o.Runs);
  double start = Median(Repeat(2 * o.Runs, [&] { return StartMs(p); }));
  Add({"start to main screen (ms)", Format("%.1f", start), "limit 50", Ratio(start, 50), "< 50 ms",
       Verdict(start > 0 && start < 50)});
  double redraw = Median(Repeat(o.Runs, [&] { return RedrawBytes(p); }));
  Add({"redraw, one key selecting nothing (bytes)", Format("%.0f", redraw), "limit 200", Ratio(redraw, 200),
       "< 200", Verdict(redraw >= 0 && redraw < 200)});
  double paste = Median(Repeat(o.Runs, [&] { return PasteIntoFullFieldMs(p); }));
  Add({"1000 characters pasted into a full field, to the dialog's end (ms)", Format("%.0f", paste), "limit 1000",
       Ratio(paste, 1000), "< 1 s", Verdict(paste > 0 && paste < 1000)});
}

void MemoryFigures(const BenchPrograms& p, const Options& o) {
  int runs = std::max(3, o.Runs / 2);
  std::fprintf(stderr, "memory (%d runs)\n", runs);
  std::vector<double> peak, growth;
  for (int i = 0; i < runs; ++i) {
    MemoryResult r = MemorySession(p);
    peak.push_back(static_cast<double>(r.PeakKb));
    growth.push_back(static_cast<double>(r.AfterThousandKb - r.AfterTenKb));
  }
  double hwm = Median(peak) / 1024.0;
  Add({"memory, peak VmHWM over every menu (MiB)", Format("%.1f", hwm), "limit 16", Ratio(hwm, 16), "< 16 MiB",
       Verdict(hwm > 0 && hwm < 16)});
  double worst = *std::max_element(growth.begin(), growth.end());
  Add({"memory, VmRSS growth from pass 10 to 1000 (KiB, worst run)", Format("%.0f", worst), "limit 16",
       "-", "flat (<= 16 KiB)", Verdict(worst <= 16)});
}

void AllocationFigures(const BenchPrograms& p, const Options&) {
  std::fprintf(stderr, "allocations\n");
  AllocationResult r = Allocations(p);
  const struct { const char* Name; double Value; } rows[] = {
      {"allocations per main-menu pass, headless", r.MainPassHeadless},
      {"allocations per work-file dialog pass, headless", r.DialogPassHeadless},
      {"allocations per main-menu pass, terminal backend", r.MainPassTerminal}};
  for (const auto& row : rows)
    Add({row.Name, Format("%.3f", row.Value), "limit 0", "-", "0", Verdict(row.Value == 0)});
}

// The cells of a printed row "| a | b | ... |".
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = line.find('|');
  while (start != std::string::npos) {
    size_t end = line.find('|', start + 1);
    if (end == std::string::npos) break;
    std::string cell = line.substr(start + 1, end - start - 1);
    size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    start = end;
  }
  return cells;
}

// Figures measured by programs of their own (the cross-assembler's, the
// board's): each prints its rows in this table's six columns.
void OtherFigures(const BenchPrograms&, const Options& o) {
  for (const std::string& command : o.RowPrograms) {
    std::fprintf(stderr, "%s\n", command.c_str());
    FILE* pipe = popen(command.c_str(), "r");
    int rows = 0;
    if (pipe != nullptr) {
      char line[1024];
      while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::vector<std::string> cells = Cells(line);
        if (cells.size() != 6 || cells[0] == "figure" || cells[0].starts_with("---")) continue;
        Add({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
        ++rows;
      }
    }
    int status = pipe != nullptr ? pclose(pipe) : -1;
    if (rows == 0) Add({command, "error", "printed no row (status " + std::to_string(status) + ")", "-", "-", "FAIL"});
  }
}

void PrintTable() {
  std::printf("| figure | Korvanel | peer or limit | ratio | target | pass/fail |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const Row& r : Table)
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r.Figure.c_str(), r.Korvanel.c_str(), r.Peer.c_str(),
                r.Ratio.c_str(), r.Target.c_str(), r.Verdict.c_str());
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--bin") o.Bin = argv[i + 1];
    else if (name == "--runs") o.Runs = std::max(1, std::atoi(argv[i + 1]));
    else if (name == "--idle-runs") o.IdleRuns = std::max(1, std::atoi(argv[i + 1]));
    else if (name == "--idle-seconds") o.IdleSeconds = std::atof(argv[i + 1]);
    else if (name == "--only") o.Only = argv[i + 1];
    else if (name == "--rows-from") o.RowPrograms.push_back(argv[i + 1]);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  // The programs run in scratch directories: name them absolutely.
  char* absolute = realpath(options.Bin.c_str(), nullptr);
  if (absolute == nullptr) {
    std::fprintf(stderr, "korvanel_bench: no build directory %s\n", options.Bin.c_str());
    return 2;
  }
  options.Bin = absolute;
  free(absolute);
  BenchPrograms programs{options.Bin + "/korvanel", options.Bin + "/bench/korvanel_probe",
                         options.Bin + "/bench/korvanel_alloc_bench", options.Bin + "/bench/bench_flood"};
  const struct { const char* Group; void (*Run)(const BenchPrograms&, const Options&); } groups[] = {
      {"idle", IdleFigures},      {"burst", BurstFigures},   {"latency", LatencyFigures}, {"upload", UploadFigures},
      {"capture", CaptureFigures}, {"start", StartAndRedrawFigures}, {"memory", MemoryFigures},
      {"alloc", AllocationFigures}, {"others", OtherFigures}};
  int failed = 0;
  for (const auto& g : groups) {
    if (!Wanted(options, g.Group)) continue;
    try {
      g.Run(programs, options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", g.Group, e.what());
      Table.push_back({g.Group, "error", e.what(), "-", "-", "FAIL"});
    }
  }
  PrintTable();
  for (const Row& r : Table) failed += r.Verdict == "FAIL";
  return failed == 0 ? 0 : 1;
}
