// The user's settings and the file CONFIG.CFG that keeps them: nine text lines,
// one value each, read and written with the DOS text-file rules. LoadSettings
// also sets the derived globals PortOffset, WorkDir and an empty WorkFileName.
// Values are taken exactly as read: every consumer compares whole texts.
#pragma once

#include <cstdint>

#include "platform/text.h"

struct SettingsRecord {
  Text<80> EditorPath;       // the editor program, run with the work file's full path
  Text<255> AssemblerName;   // AS0, AS1, AS4, AS5, AS9 or AS11, without extension
  Text<255> SerialPort;      // "1" COM1, "2" COM2
  Text<255> SerialSpeed;     // bits per second
  Text<255> SerialParity;    // "E", "O", "N"
  Text<255> SerialDataBits;  // "7", "8"
  Text<255> SerialStopBits;  // "1", "2"
  Text<255> LocalEcho;       // "O" the terminal shows typed keys itself
  Text<255> PrinterCode;     // "HP" the Epson FX, anything else the HP laser
};

// The six serial fields in file order (lines 3 to 8).
inline constexpr Text<255> SettingsRecord::*SerialFields[6] = {
    &SettingsRecord::SerialPort,     &SettingsRecord::SerialSpeed,    &SettingsRecord::SerialParity,
    &SettingsRecord::SerialDataBits, &SettingsRecord::SerialStopBits, &SettingsRecord::LocalEcho};

extern SettingsRecord Settings;
extern uint16_t PortOffset;      // 0x100 for COM1, 0 for COM2
extern Text<255> WorkDir;        // "C:" at the drive root, never a trailing backslash
extern Text<12> WorkFileName;    // the work file's base name, no extension

void LoadSettings();
void SaveSettings();
// True when name can be the work file's base name: nothing in it leads out of
// the work directory or splits a command line ("/", "\", ":", a blank, a tab)
// and it does not begin with a dot. An empty name is one.
bool IsWorkFileName(TextView name);
