// What the UART, the keyboard and the upload pacing tell one another (see
// upload.h): the UART asks before its transmitter may say "empty" and reports
// each byte it takes, the console reports each key read, so that only an
// upload's bytes wait out the pauses and a typed key never does.
#pragma once

// Reads KORVANEL_UPLOAD_DELAY (a line is being opened).
void ReadUploadPacing();
// The program read a key: the next byte sent is that key, sent at once.
void NoteKeyRead();
// A byte went into line's transmitter.
void NoteTransmitted(int line);
// True while line's next byte must wait; on the foreground it first waits
// (without spinning, a break ending the wait) for the pause to end.
bool TransmitterHeld(int line);
