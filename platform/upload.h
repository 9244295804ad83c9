// Upload pacing for loaders that need time between characters (a monitor
// writing EEPROM takes 10 ms a byte). KORVANEL_UPLOAD_DELAY="CHAR_MS[,LINE_MS]"
// asks for a pause after each character of an upload and, optionally, after
// each line; unset, "0" or anything unreadable means back to back. The upload
// tells where its lines end; the UART's transmitter then holds each upload
// byte until its pause is over. A byte sent right after a key read is a typed
// key and is never held. The pauses are the system's own timed pauses: the
// screen is drawn, and a break ends the pause and the program.
#pragma once

#include <cstdint>

// The upload has just sent a whole line through the UART at uartBase.
void UploadLineEnded(uint16_t uartBase);
