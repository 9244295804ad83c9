// Not built yet: programs do not start and the printer takes everything.
#include "platform/programs.h"

TextFile PrinterDevice;
int RunProgram(TextView, TextView) { return ErrFileNotFound; }
void SwapSystemVectors() {}
void OpenPrinterDevice() {}
void FlushPrinterChannel(bool) {}
int PrinterChannelWrite(const uint8_t*, int) { return 0; }
