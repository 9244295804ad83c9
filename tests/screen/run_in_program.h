// Runs a test's steps as the program's body on a headless backend: the
// console is started and the window bookkeeping reset first, as at start-up,
// so the steps draw and read keys exactly as a screen of the system does.
#pragma once

#include <functional>
#include <utility>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/program.h"
#include "screen/windows.h"

inline std::function<void()>& ProgramSteps() {
  static std::function<void()> steps;
  return steps;
}

inline void RunProgramSteps() {
  InitConsole();
  ResetWindowRect();
  ProgramSteps()();
}

// Returns the exit code of the run.
inline int RunInProgram(HeadlessBackend& backend, std::function<void()> steps) {
  ProgramSteps() = std::move(steps);
  int code = RunProgramEntry(backend, RunProgramSteps);
  ProgramSteps() = nullptr;
  return code;
}

inline int CountTones(const HeadlessBackend& backend, int hertz) {
  int n = 0;
  for (const HeadlessEvent& e : backend.Events)
    if (e.What == HeadlessEvent::Tone && e.Value == hertz) ++n;
  return n;
}
