// What the program launcher and the printer channel share with the rest of the
// platform and with its tests: the recorded status of the last program and the
// timings that decide when a captured run is over and a print job handed over.
#pragma once

// The host wait status of the last program RunProgram started (-1 when none
// could start). Recorded as DOS records it; the system never reads it.
extern int LastProgramStatus;

// Once the program itself has ended, output that keeps coming (a background
// child holding the pseudo-terminal) is read until it pauses this long.
constexpr int CaptureQuietMs = 150;
// ... but never longer than this after the end of the program.
constexpr int CaptureDrainLimitMs = 2000;
// A break asks the child to end (SIGTERM) and kills it when it has not after this.
constexpr int ChildStopGraceMs = 500;
// A spooled print job is handed over after this much idle time.
constexpr int PrinterIdleMs = 3000;
// At program end the spooler command is given this long to take the job.
constexpr int PrinterHandOverMs = 5000;
