// The headless backend plays its script from ReadInput, one step per real
// wait of the console (a glance with timeout 0 during output plays nothing,
// so each step meets a settled screen): key codes go straight into the key
// queue, terminal bytes are returned for decoding, actions run, and a wait
// lets the program loop in real time until its condition holds. An empty
// script raises a break, so the program always ends. While the key decoder
// holds a lone Esc the script waits, so the Esc delay passes as on a terminal.
#include "platform/headless.h"

#include <poll.h>

#include <cstring>

#include "platform/clock_internal.h"
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/program_internal.h"

namespace {

constexpr int WaitSliceMs = 5;

void WaitOnWake(int wakeFd, int lineFd, WaitEnd& ended, int milliseconds) {
  pollfd watched[2] = {{wakeFd, POLLIN, 0}, {lineFd, POLLIN, 0}};
  if (poll(watched, 2, milliseconds) <= 0) return;
  ended.Woken = watched[0].revents != 0;
  ended.Line = watched[1].revents != 0;
}

}  // namespace

HeadlessBackend& HeadlessBackend::Keys(std::string codes) {
  Script.push_back(Step{Step::KeyCodes, std::move(codes), {}, {}});
  return *this;
}

HeadlessBackend& HeadlessBackend::Keys(std::initializer_list<uint8_t> codes) {
  return Keys(std::string(codes.begin(), codes.end()));
}

HeadlessBackend& HeadlessBackend::TerminalBytes(std::string bytes) {
  Script.push_back(Step{Step::Bytes, std::move(bytes), {}, {}});
  return *this;
}

HeadlessBackend& HeadlessBackend::Then(std::function<void()> action) {
  Script.push_back(Step{Step::Action, {}, {}, std::move(action)});
  return *this;
}

HeadlessBackend& HeadlessBackend::WaitFor(std::function<bool()> condition, int timeoutMs) {
  Script.push_back(Step{Step::Wait, {}, std::move(condition), {}, timeoutMs});
  return *this;
}

bool HeadlessBackend::Start() {
  Started = true;
  Suspended = false;
  return true;
}

void HeadlessBackend::Stop() { Started = false; }
void HeadlessBackend::Suspend() { Suspended = true; }
void HeadlessBackend::Resume() { Suspended = false; }

void HeadlessBackend::Present(const uint8_t*, uint32_t, int cursorColumn, int cursorRow, CursorLook look, bool) {
  ++Presents;
  LastCursorColumn = cursorColumn;
  LastCursorRow = cursorRow;
  LastLook = look;
}

int HeadlessBackend::ReadInput(uint8_t* buffer, int capacity, int timeoutMs, int wakeFd, int lineFd, WaitEnd& ended) {
  if (timeoutMs <= 0) return 0;
  if (KeyBytesPending()) {  // let the Esc delay pass before the script goes on
    WaitOnWake(wakeFd, lineFd, ended, timeoutMs);
    return 0;
  }
  if (Script.empty()) {
    RaiseBreak();
    return 0;
  }
  Step& step = Script.front();
  switch (step.What) {
    case Step::KeyCodes: PlayKeyCodes(step); return 0;
    case Step::Bytes: return PlayBytes(step, buffer, capacity);
    case Step::Action: {
      std::function<void()> run = std::move(step.Run);
      Script.pop_front();
      if (run) run();
      return 0;
    }
    case Step::Wait: PlayWait(step, wakeFd, lineFd, ended, timeoutMs); return 0;
  }
  return 0;
}

// Codes that do not fit the key queue stay for the next wait.
void HeadlessBackend::PlayKeyCodes(Step& step) {
  size_t taken = 0;
  while (taken < step.Data.size() && PushKeyCode(static_cast<uint8_t>(step.Data[taken]))) ++taken;
  step.Data.erase(0, taken);
  if (step.Data.empty()) Script.pop_front();
}

int HeadlessBackend::PlayBytes(Step& step, uint8_t* buffer, int capacity) {
  int count = static_cast<int>(step.Data.size()) < capacity ? static_cast<int>(step.Data.size()) : capacity;
  std::memcpy(buffer, step.Data.data(), count);
  step.Data.erase(0, count);
  if (step.Data.empty()) Script.pop_front();
  return count;
}

void HeadlessBackend::PlayWait(Step& step, int wakeFd, int lineFd, WaitEnd& ended, int timeoutMs) {
  long now = MonotonicMs();
  if (step.StartedAtMs < 0) step.StartedAtMs = now;
  if (step.Condition && step.Condition()) {
    Script.pop_front();
  } else if (now - step.StartedAtMs > step.TimeoutMs) {  // whole milliseconds: only "more" means it all passed
    TimedOut = true;
    Script.pop_front();
  } else {
    WaitOnWake(wakeFd, lineFd, ended, WaitSliceMs < timeoutMs ? WaitSliceMs : timeoutMs);
  }
}

void HeadlessBackend::Bell() { Events.push_back({HeadlessEvent::Bell, 0}); }
void HeadlessBackend::ToneOn(int hertz) { Events.push_back({HeadlessEvent::Tone, hertz}); }
void HeadlessBackend::ToneOff() { Events.push_back({HeadlessEvent::Silence, 0}); }
void HeadlessBackend::Sleep(int milliseconds, int) { Events.push_back({HeadlessEvent::Pause, milliseconds}); }

uint8_t CellChar(int column, int row) {
  if (column < 1 || column > ScreenWidth || row < 1 || row > ScreenHeight) return 0;
  return ConsoleVideo()[2 * ((row - 1) * ScreenWidth + column - 1)];
}

uint8_t CellAttr(int column, int row) {
  if (column < 1 || column > ScreenWidth || row < 1 || row > ScreenHeight) return 0;
  return ConsoleVideo()[2 * ((row - 1) * ScreenWidth + column - 1) + 1];
}

std::string ScreenRow(int row, int fromColumn, int toColumn) {
  std::string text;
  for (int column = fromColumn; column <= toColumn; ++column) text.push_back(static_cast<char>(CellChar(column, row)));
  return text;
}
