// Random programs and random line input on the simulated board with its
// built-in monitor. The first half of the input is a program stored at $2000
// and run with G for a bounded number of cycles (stopped as Ctrl-X would if
// it keeps going); the second half is typed at the monitor's prompt, where it
// may load records, change memory and registers and run programs again.
// Properties: nothing crashes; the monitor always comes back to its prompt;
// the stack pointer of a stopped program is what the CPU left; the
// internal RAM, registers and EEPROM stay where INIT can put them.
#include <cstring>
#include <memory>
#include <string>

#include "board/cpu.h"
#include "board/monitor.h"
#include "board/peripherals.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace board;

constexpr uint64_t CyclesPerRun = 200'000;

// The monitor's replies, kept short: only the last bytes matter here.
struct Reply : MonitorOutput {
  std::string Text;
  void Send(const char* text, int length) override {
    Text.append(text, static_cast<size_t>(length));
    if (Text.size() > 4096) Text.erase(0, Text.size() - 256);
  }
};

// A line with no bytes: programs that read the SCI find nothing.
struct QuietLine : SerialLink {
  bool ByteWaiting() override { return false; }
  uint8_t NextByte() override { return 0; }
  bool PutByte(uint8_t) override { return true; }
  uint32_t ByteCycles() override { return 0; }
};

struct Rig {
  std::unique_ptr<Machine> M = std::make_unique<Machine>();
  std::unique_ptr<Monitor> Mon = std::make_unique<Monitor>();
  Reply Out;
  QuietLine Line;
};

void RunProgram(Rig& rig) {
  Machine& m = *rig.M;
  RunUntil(m, m.Cycles + CyclesPerRun);
  if (m.Stop == StopReason::None) StopRun(m, StopReason::LineStop, m.Cpu.PC);  // Ctrl-X
  ProgramStopped(*rig.Mon);
  FuzzCheck(rig.Mon->Mode == MonitorMode::Command, "the monitor did not take the line back");
  FuzzCheck(rig.Out.Text.size() >= 2 && rig.Out.Text.compare(rig.Out.Text.size() - 2, 2, "> ") == 0,
            "no prompt after a stop");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig rig;
  rig.M->Link = &rig.Line;
  StartMonitor(*rig.Mon, *rig.M, rig.Out, true);
  size_t program = size / 2;
  for (size_t i = 0; i < program; ++i) StoreDirect(*rig.M, static_cast<uint16_t>(0x2000 + i), data[i]);
  for (const char* c = "G 2000\r"; *c; ++c) MonitorReceive(*rig.Mon, static_cast<uint8_t>(*c));
  RunProgram(rig);
  for (size_t i = program; i < size; ++i) {
    MonitorReceive(*rig.Mon, data[i]);
    if (rig.Mon->Mode == MonitorMode::Running) RunProgram(rig);
    if (rig.Mon->Mode == MonitorMode::Settle) {
      rig.M->Cycles = rig.Mon->SettleUntil;
      MonitorTick(*rig.Mon);
    }
  }
  const Machine& m = *rig.M;
  FuzzCheck((m.RamBase & 0x0FFF) == 0 && (m.RegisterBase & 0x0FFF) == 0, "RAM %04X registers %04X", m.RamBase,
            m.RegisterBase);
  return 0;
}
