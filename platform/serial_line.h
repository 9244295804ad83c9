// The two halves of the virtual serial hardware and what each offers the other.
// The UART half (serial_hardware.cpp) models the 8250 registers and the master
// 8259; the host half (serial_line.cpp) carries a line on a host device: it
// opens, configures and locks it, drives DTR/RTS, batches what is sent, and
// runs one receive thread that hands each received byte to the UART and waits
// (never spinning) until the UART's interrupt handler has taken it.
// The platform's serial hardware uses this header; the console uses its last
// two calls, to pace its pictures and wake-ups during a received burst.
#pragma once

#include <termios.h>

#include <cstdint>

constexpr int SerialLineCount = 2;  // COM1 (line 0) and COM2 (line 1)

// How the UART's registers set the line up.
struct LineSettings {
  int Speed = 9600;   // bits per second
  int DataBits = 8;   // 5 to 8
  int Parity = 0;     // 0 none, 1 odd, 2 even
  int StopBits = 1;   // 1 or 2
  bool operator==(const LineSettings&) const = default;
};

// Makes t the raw, flow-control-free line of these settings (speed included).
void MakeRawLine(termios& t, const LineSettings& settings);

// ---- UART half, for the receive thread --------------------------------------

// A received byte stands in the receiver buffer; data ready is set.
void LoadReceiver(int line, uint8_t byte);
// True while a received byte waits in the receiver buffer.
bool ReceiverHoldsByte(int line);
// Runs the handler in the line's vector when the UART, OUT2 and the 8259 let
// the interrupt through; true when the handler ran.
bool RaiseReceiveInterrupt(int line);
// True when a byte waits and its interrupt could be raised now (enabled, gated
// by OUT2, unmasked and not in service).
bool ReceiveInterruptPossible(int line);
// Drops a byte left in the receiver buffer (the line was closed).
void ClearReceiver(int line);

// ---- Host half, for the UART ------------------------------------------------

// Opens the host device of the line (KORVANEL_COM1 / KORVANEL_COM2) with these
// settings and starts its receive thread, or, when it is open, sets it anew.
// A device that cannot be opened leaves the line dead and says so in a notice.
void OpenHostLine(int line, const LineSettings& settings);
// Applies new settings to an open line (the UART's line control changed).
void ApplyHostLineSettings(int line, const LineSettings& settings);
// Stops the receive thread, gives the device its own settings back, unlocks and closes it.
void CloseHostLine(int line);
bool HostLineOpen(int line);
// Raises or drops the host line's DTR and RTS (kept for a device that returns).
void SetHostModemLines(int line, bool dtr, bool rts);
// The transmitter's line status bits: 0x20 when a byte can be taken now, 0x40
// when everything sent has reached the host. When the host is full it waits a
// little before saying no, so a caller that polls does not spin; a dead or
// closed line always takes (and drops) a byte.
uint8_t HostTransmitterStatus(int line);
void TransmitHostByte(int line, uint8_t byte);
// Bytes written to the UARTs and not yet asked to go out are asked for: the
// foreground runs it before it idles, and now and then while it is busy.
void PublishSending();
// The modem status register's upper bits (CTS, DSR, RI, DCD) from the host line.
uint8_t HostModemStatus(int line);
// The UART's registers changed: a receive thread waiting for them looks again.
void NudgeHostLine(int line);
// True on a line's receive thread (where a handler runs as an interrupt);
// asked several times for every received byte, so it is inline.
extern thread_local bool IsReceiveThread;
inline bool OnReceiveThread() { return IsReceiveThread; }
// ---- For the console --------------------------------------------------------

// Ends the pause of every receive thread whose handler found no room in its
// ring (the foreground, about to idle, has just emptied it).
void NudgeLinesAwaitingRoom();
// The device of an open line whose receive thread waits with nothing pending,
// for the console's idle wait to watch too (-1: none); EndWatchingHostLines
// after that wait takes what came, through the UART and its handler, on the
// calling thread. What the handler left (its ring was full) goes in at the
// start of the next wait, which sets gave: that wait should only glance.
int WatchHostLines(bool& gave);
void EndWatchingHostLines(bool readable);
// A receive thread that leaves its device to the console's waits reads it
// again: before anything that keeps the console from its waits for long.
void ReleaseHostLines();
// True while a receive thread hands over a chunk and the device holds more.
bool HostLinesReceiving();
