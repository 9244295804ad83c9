// The vector table as the platform's own per-byte paths read it (a captured
// program's every byte, a received byte's interrupt): inline, with no call
// into the table's file for each byte. Everything else uses interrupts.h.
#pragma once

#include <atomic>

#include "platform/interrupts.h"

constexpr int InterruptVectorCount = 256;
extern std::atomic<InterruptHandler> InterruptVectorTable[InterruptVectorCount];

// The handler in vector number (0 to 255); null before the table's first reset.
inline InterruptHandler HandlerInVector(int number) { return InterruptVectorTable[number].load(); }
