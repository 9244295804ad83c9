// The settings and CONFIG.CFG: nine lines read with the DOS text-file rules
// (each truncated to its field, missing lines empty) and written back each
// followed by CR LF, into a new copy that replaces the file only once it is
// whole on disk, so a save that fails keeps the old settings. Every file step
// is checked at once, so a missing or unwritable file stops the program with
// the DOS error of that step.
#include "settings/settings.h"

#include <exception>

#include "platform/dos.h"

SettingsRecord Settings;
uint16_t PortOffset = 0x100;  // COM1 until a CONFIG.CFG names a port
Text<255> WorkDir;
Text<12> WorkFileName;

namespace {

// Kept between calls so that a load stopped halfway is closed by the next one.
TextFile ConfigFile;

template <int N>
void ReadSetting(Text<N>& field) {
  ReadLine(ConfigFile, field);
  IoCheck();
}

template <int N>
void WriteSetting(const Text<N>& field) {
  WriteFileText(ConfigFile, field);
  WriteFileLine(ConfigFile);
  IoCheck();
}

// A save stopped halfway (a full disk, a break) lets the new copy go.
struct SaveGuard {
  int Unwinding = std::uncaught_exceptions();
  ~SaveGuard() {
    if (std::uncaught_exceptions() > Unwinding) AbandonFile(ConfigFile);
  }
};

void SetDerivedGlobals() {
  if (Equals(Settings.SerialPort, "1")) PortOffset = 0x100;
  if (Equals(Settings.SerialPort, "2")) PortOffset = 0;
  CurrentDirectory(WorkDir);
  if (WorkDir.Length > 0 && WorkDir[WorkDir.Length - 1] == '\\') --WorkDir.Length;
  Clear(WorkFileName);
}

}  // namespace

void LoadSettings() {
  AssignFile(ConfigFile, "CONFIG.CFG");
  ResetFile(ConfigFile);
  IoCheck();
  ReadSetting(Settings.EditorPath);
  ReadSetting(Settings.AssemblerName);
  for (Text<255> SettingsRecord::*field : SerialFields) ReadSetting(Settings.*field);
  ReadSetting(Settings.PrinterCode);
  CloseFile(ConfigFile);
  IoCheck();
  SetDerivedGlobals();
}

void SaveSettings() {
  SaveGuard guard;
  AssignFile(ConfigFile, "CONFIG.CFG");
  RewriteReplacing(ConfigFile);
  IoCheck();
  WriteSetting(Settings.EditorPath);
  WriteSetting(Settings.AssemblerName);
  for (Text<255> SettingsRecord::*field : SerialFields) WriteSetting(Settings.*field);
  WriteSetting(Settings.PrinterCode);
  CloseFile(ConfigFile);
  IoCheck();
}

bool IsWorkFileName(TextView name) {
  if (name.Length > 0 && name.Chars[0] == '.') return false;
  for (int i = 0; i < name.Length; ++i) {
    uint8_t c = name.Chars[i];
    if (c == '/' || c == '\\' || c == ':' || c == ' ' || c == '\t') return false;
  }
  return true;
}
