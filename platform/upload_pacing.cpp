// Upload pacing (see upload.h). The option is read when a line opens. Each
// line remembers when its last byte went out, whether a key has been read
// since, and until when the end of a line holds it; the transmitter's status
// asks TransmitterHeld before it says "empty".
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/clock_internal.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/serial_line.h"
#include "platform/upload.h"
#include "platform/upload_pacing_internal.h"

namespace {

constexpr long LongestDelayMs = 10'000;  // a larger figure in the option is taken as this

struct PacingRecord {
  long CharacterMs = 0;     // pause after each upload character
  long LineMs = 0;          // pause after each upload line
  long LastSentMs[SerialLineCount] = {};   // when each line's last byte went into the UART
  long LineHoldUntilMs[SerialLineCount] = {};  // the pause after a line ends here
  std::atomic<bool> KeySinceByte[SerialLineCount];  // a key was read after the line's last byte
};

PacingRecord Pacing;

// "CHAR_MS[,LINE_MS]" in decimal; false for anything else.
bool ParseDelays(const char* text, long& character, long& line) {
  char* end = nullptr;
  character = std::strtol(text, &end, 10);
  if (end == text || character < 0) return false;
  line = 0;
  if (*end == ',') {
    const char* rest = end + 1;
    line = std::strtol(rest, &end, 10);
    if (end == rest || line < 0) return false;
  }
  return *end == '\0';
}

int LineOfBase(uint16_t base) { return base == 0x2F8 ? 1 : 0; }

}  // namespace

void ReadUploadPacing() {
  const char* text = std::getenv("KORVANEL_UPLOAD_DELAY");
  long character = 0, line = 0;
  if (!text || !ParseDelays(text, character, line)) character = line = 0;
  Pacing.CharacterMs = std::min(character, LongestDelayMs);
  Pacing.LineMs = std::min(line, LongestDelayMs);
}

void UploadLineEnded(uint16_t uartBase) {
  int line = LineOfBase(uartBase);
  if (Pacing.LineMs > 0) Pacing.LineHoldUntilMs[line] = MonotonicMs() + Pacing.LineMs;
}

void NoteKeyRead() {
  for (auto& key : Pacing.KeySinceByte) key.store(true);
}

void NoteTransmitted(int line) {
  if (Pacing.CharacterMs == 0 && Pacing.LineMs == 0) return;  // no clock read per byte when nothing paces
  Pacing.LastSentMs[line] = MonotonicMs();
  Pacing.KeySinceByte[line].store(false);
}

bool TransmitterHeld(int line) {
  if (OnReceiveThread()) return false;  // pacing is the foreground's: the receive thread only reads
  if (Pacing.CharacterMs == 0 && Pacing.LineMs == 0) return false;
  if (Pacing.KeySinceByte[line].load()) return false;
  long until = std::max(Pacing.LastSentMs[line] + Pacing.CharacterMs, Pacing.LineHoldUntilMs[line]);
  long left = until - MonotonicMs();
  if (left <= 0) return false;
  // As the system's own pauses: the screen (the upload window) is drawn, a
  // break ends the wait and the program, received bytes wake it early.
  Pause(static_cast<int>(left));
  left = until - MonotonicMs();
  if (left > 0 && !BreakPending()) poll(nullptr, 0, static_cast<int>(left));  // no console: a plain timed wait
  return until - MonotonicMs() > 0;
}
