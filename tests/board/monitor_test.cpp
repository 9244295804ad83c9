// The built-in monitor's EEPROM routine on its own clock: an erase and the
// program step after it take their 10 ms each from when the chip began, not
// from when the host next looked.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/monitor.h"
#include "board/peripherals.h"

namespace {

using namespace board;

struct TextOutput : MonitorOutput {
  std::string Text;
  void Send(const char* text, int length) override { Text.append(text, static_cast<size_t>(length)); }
};

TEST(MonitorEeprom, TheProgramStepAfterAnEraseStartsWhenTheEraseEndsEvenWhenLookedAtLate) {
  auto machine = std::make_unique<Machine>();
  auto monitor = std::make_unique<Monitor>();
  TextOutput out;
  StartMonitor(*monitor, *machine, out, false);
  Machine& m = *machine;
  monitor->Data(0xB600, 0x00);  // an erased byte: programmed only
  m.Cycles += EepromOperationCycles;
  MonitorTick(*monitor);
  ASSERT_EQ(Peek(m, 0xB600), 0x00);

  uint64_t start = m.Cycles;
  monitor->Data(0xB600, 0x55);  // needs bits set: erased, then programmed
  m.Cycles = start + EepromOperationCycles * 3 / 2;  // the host looks 5 ms after the erase ended
  MonitorTick(*monitor);
  m.Cycles = start + 2 * EepromOperationCycles;  // 20 ms after the byte: the chip is done with it
  monitor->Data(0xB601, 0x55);
  m.Cycles += EepromOperationCycles;
  MonitorTick(*monitor);
  EXPECT_EQ(Peek(m, 0xB600), 0x55);
  EXPECT_EQ(Peek(m, 0xB601), 0x55) << "the next byte found the EEPROM busy";
}

}  // namespace
