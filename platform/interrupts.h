// A small virtual PC: the interrupt vector table, software interrupt calls,
// the BIOS services behind vectors 10h and 14h, and the I/O ports of the
// 8250 UARTs (COM1 0x3F8, COM2 0x2F8) and the master 8259 (0x20, 0x21).
// Vectors are plain function pointers taking the caller's registers; a hook
// put in a vector sees every call through it and can pass it on.
// A hardware interrupt (a UART's receive interrupt) runs the handler in its
// vector on the platform's receive thread, as the PC would between instructions.
#pragma once

#include <cstdint>

struct Registers {
  uint16_t AX = 0, BX = 0, CX = 0, DX = 0, SI = 0, DI = 0, BP = 0, DS = 0, ES = 0, Flags = 0;
  uint8_t AH() const { return static_cast<uint8_t>(AX >> 8); }
  uint8_t AL() const { return static_cast<uint8_t>(AX & 0xFF); }
  void SetAH(uint8_t v) { AX = static_cast<uint16_t>((AX & 0x00FF) | (v << 8)); }
  void SetAL(uint8_t v) { AX = static_cast<uint16_t>((AX & 0xFF00) | v); }
  uint8_t CH() const { return static_cast<uint8_t>(CX >> 8); }
  uint8_t CL() const { return static_cast<uint8_t>(CX & 0xFF); }
};

using InterruptHandler = void (*)(Registers& registers);

// Resets the table: vector 10h to the BIOS video service, 14h to the BIOS
// serial service, every other vector to a handler that does nothing.
void ResetInterruptVectors();
InterruptHandler GetInterruptVector(int number);
void SetInterruptVector(int number, InterruptHandler handler);
// A software interrupt: calls the handler now in the vector.
void CallInterrupt(int number, Registers& registers);
// Calls a handler as an interrupt would (the one a hook replaced).
void CallPreviousHandler(InterruptHandler handler, Registers& registers);
// The receive handler brackets its end-of-interrupt step with these. Delivery
// is serialised by the receive thread itself, so there is nothing to mask:
// they cost nothing on a received byte's way.
inline void EnableInterrupts() {}
inline void DisableInterrupts() {}

// The BIOS services as the system calls them.
void BiosCursorType(uint8_t start, uint8_t end);       // int 10h, AH = 01h
void BiosSerialInit(uint16_t port, uint8_t parameters); // int 14h, AH = 00h, DX = port

// The platform's own BIOS handlers (what the vectors hold after a reset).
void BiosVideoService(Registers& registers);
void BiosSerialService(Registers& registers);

// I/O ports: one byte each, at once, in program order. Unknown ports read 0xFF.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// Stops every serial line's receive thread and closes the host devices
// (at program end, whatever state the UARTs were left in).
void ShutdownSerialHardware();
