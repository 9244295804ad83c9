// One measurement per function: each sets up a scratch workspace (CONFIG.CFG,
// a board line on a pseudo-terminal, a printer file), runs the program on a
// pseudo-terminal of its own, measures one figure once and cleans up. The
// harness calls them several times and takes medians.
#pragma once

#include <string>
#include <vector>

struct BenchPrograms {
  std::string Korvanel;    // the korvanel binary
  std::string Probe;       // korvanel_probe (allocation counter, burst check)
  std::string AllocBench;  // korvanel_alloc_bench (headless, in-process)
  std::string Flood;       // bench_flood (10 MiB in 80-character lines)
};

enum class IdleWhere { MainMenu, Terminal, Picocom };
// Per cent of one core used over seconds of doing nothing.
double IdleCpuPercent(const BenchPrograms& programs, IdleWhere where, double seconds);

enum class BurstViewer { Korvanel, Probe, Picocom, Tio };
struct BurstResult {
  double Seconds = 0;     // first byte written at the board end to the marker on the screen
  long Bytes = 0;         // bytes written at the board end
  bool ScreenIntact = false;  // the final screen shows the last lines whole and in order
  long LostBytes = -1;    // Probe only: bytes sent that did not reach the screen whole
};
BurstResult TerminalBurst(const BenchPrograms& programs, BurstViewer viewer, long bytes);

// Interactive latency on a quiet line, one byte at a time with pauses between:
// a byte written at the board end until it is on the viewer's screen, and a
// key typed at the viewer until it reaches the board end. Each sample in ms
// (a byte not seen within a second counts as 1000).
struct LatencySamples {
  std::vector<double> ScreenMs;  // board byte to screen
  std::vector<double> BoardMs;   // key to board
};
// One round of the three viewers side by side: their sessions are up at once
// and take each sample in turn, so that whatever else the machine does at a
// moment weighs on all three alike.
void LatencyRound(const BenchPrograms& programs, int samples, LatencySamples& korvanel, LatencySamples& picocom,
                  LatencySamples& tio);

struct UploadResult {
  double Seconds = 0;  // the key (or the start of cat) to the last byte at the board end
  long Bytes = 0;      // bytes read at the board end
  bool Intact = false; // exactly what should have been sent
};
UploadResult UploadThroughMenu(const BenchPrograms& programs);
UploadResult UploadWithCat();

struct CaptureResult {
  double Seconds = 0;  // the key "2" to the first page of messages ("Appuie sur une touche")
  bool Complete = false;  // ERROR.LST holds every byte, each LF as CR LF
};
CaptureResult CaptureRun(const BenchPrograms& programs);
// The same printer, redirected to a file by the harness.
double RedirectRun(const BenchPrograms& programs);
// The same printer on a bare pseudo-terminal whose master is copied to a file:
// what any capture through a terminal costs before doing anything with the bytes.
double BarePtyCopyRun(const BenchPrograms& programs);

// Milliseconds from the launch to "Votre choix:" on the screen.
double StartMs(const BenchPrograms& programs);
// Bytes sent to the terminal for one key that selects nothing.
double RedrawBytes(const BenchPrograms& programs);

// Milliseconds from 1000 characters and Enter pasted into a full field to the dialog's end.
double PasteIntoFullFieldMs(const BenchPrograms& programs);

struct MemoryResult {
  long PeakKb = 0;        // VmHWM after a session through every menu and 1000 passes
  long AfterTenKb = 0;    // VmRSS after 10 passes
  long AfterThousandKb = 0;  // VmRSS after 1000 passes
};
MemoryResult MemorySession(const BenchPrograms& programs);

struct AllocationResult {
  double MainPassHeadless = -1;    // per main-menu pass, headless backend
  double DialogPassHeadless = -1;  // per pass through the work file dialog, headless
  double MainPassTerminal = -1;    // per main-menu pass, terminal backend on a pty
};
AllocationResult Allocations(const BenchPrograms& programs);
