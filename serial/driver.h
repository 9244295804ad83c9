// The serial port driver: line set-up through the BIOS serial service,
// interrupt-driven reception into a 1024-byte ring, polled sending. It talks
// to the UART and the interrupt controller only through ports and vectors.
// The ring is shared with the receive handler without a lock: the handler
// stores before it counts, RingGet reads before it counts, Count is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/interrupts.h"
#include "platform/text.h"

constexpr int ReceiveRingSize = 1024;

struct ReceiveRingRecord {
  uint8_t Bytes[ReceiveRingSize];   // positions 1 to 1024 are Bytes[0 .. 1023]
  std::atomic<uint16_t> Count;      // bytes held, 0 to 1024
  uint16_t ReadIndex;               // 1 to 1024, the oldest byte (RingGet's)
  uint16_t WriteIndex;              // 1 to 1024, where the next byte goes (the handler's)
};

extern ReceiveRingRecord ReceiveRing;
extern InterruptHandler SavedSerialVector;

// The parameter byte of the BIOS serial service for these settings.
uint8_t SerialParameters(TextView speed, TextView parity, TextView dataBits, TextView stopBits);
void SetupSerialLine(TextView port, TextView speed, TextView parity, TextView dataBits, TextView stopBits);
void ResetReceiveRing();
void OpenSerialPort();
void CloseSerialPort();
uint8_t RingGet();
void SendByte(uint8_t byte);
void SendText(TextView text);
void ReceiveHandler(Registers& registers);
