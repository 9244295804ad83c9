// Not built yet: no UART answers until the serial hardware lands.
#include "platform/interrupts.h"

uint8_t PortIn(uint16_t) { return 0xFF; }
void PortOut(uint16_t, uint8_t) {}
void BiosSerialService(Registers&) {}
void ShutdownSerialHardware() {}
