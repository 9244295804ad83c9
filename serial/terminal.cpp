// The communication screen: a blue full-screen dumb terminal to the board and
// the red menu that Esc brings up. The terminal shows one received byte and
// sends one key per pass; the menu uploads the work file's ".S19" (or that of
// another base name) line by line, back to back, each line whole and without
// its end. Host tools end S-record lines with LF, so a lone LF ends a line
// there too, as CR LF and CR do.
// The port is open from the screen's start to its end, and a guard closes it
// on every other way out too (a run-time error, a break).
#include "serial/terminal.h"

#include <cstdint>

#include "assembler/tools.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/upload.h"
#include "screen/field_editor.h"
#include "screen/windows.h"
#include "serial/driver.h"
#include "settings/settings.h"

namespace {

constexpr int NoKey = -1;  // the key holder before the first key of a run
constexpr uint8_t EscKey = 27;
constexpr uint8_t EnterKey = 13;

// The S-record file being sent; a global, so no upload takes stack or heap.
TextFile UploadFile;
// A part of one line as sent: a longer line goes out in parts of this size.
Text<80> UploadLine;

// Closes the port when the screen is left by a stop that unwinds past it.
struct SerialPortGuard {
  bool Armed = false;  // the port may be open
  ~SerialPortGuard() {
    if (!Armed) return;
    try {
      CloseSerialPort();
    } catch (...) {
      // Already stopping: the platform shuts the line down at the program's end.
    }
  }
};

// The settings dialog also accepts a lowercase "o"; it means the same "Oui".
bool LocalEchoOn() { return Equals(Settings.LocalEcho, "O") || Equals(Settings.LocalEcho, "o"); }

void SendKey(uint8_t key) {
  SendByte(key);
  if (!LocalEchoOn()) return;
  if (key == EnterKey) WriteLine();
  else WriteChar(key);
}

// Sends the file's current line whole, part after part, without its line end.
void SendLine() {
  bool lineEnded = false;
  while (!lineEnded) {
    ReadLinePart(UploadFile, UploadLine, lineEnded);
    IoCheck();
    SendText(UploadLine);
  }
  UploadLineEnded(static_cast<uint16_t>(0x2F8 + PortOffset));  // where pacing, if asked for, pauses
}

void SendFile(TextView path) {
  AssignFile(UploadFile, path);
  EndLinesAtLf(UploadFile);
  ResetFile(UploadFile);
  IoCheck();
  while (!EndOfFile(UploadFile)) {
    IoCheck();
    SendLine();
  }
  IoCheck();
  CloseFile(UploadFile);
  IoCheck();
}

}  // namespace

void CommunicationScreen() {
  ForeColor = 15;
  BackColor = 1;
  OpenWindow(1, 1, 80, 25, BackColor, ForeColor);
  bool quit = false;
  SetupSerialLine(Settings.SerialPort, Settings.SerialSpeed, Settings.SerialParity, Settings.SerialDataBits,
                  Settings.SerialStopBits);
  SerialPortGuard guard;
  guard.Armed = true;
  OpenSerialPort();
  do {
    Terminal();
    CommMenu(quit);
  } while (!quit);
  guard.Armed = false;
  CloseSerialPort();
  CloseWindow();
}

void Terminal() {
  BackColor = 1;
  ForeColor = 15;
  SetBackColor(1);
  SetTextColor(15);
  SetCursorShape(0);
  int keyHolder = NoKey;
  do {
    if (ReceiveRing.Count.load() != 0) WriteChar(RingGet());
    if (KeyWaiting()) {
      keyHolder = ReadKeyCode();
      if (keyHolder != EscKey) SendKey(static_cast<uint8_t>(keyHolder));
    }
  } while (keyHolder != EscKey);
}

void CommMenu(bool& quit) {
  BackColor = 4;
  ForeColor = 15;
  quit = false;
  OpenWindow(20, 6, 60, 19, BackColor, ForeColor);
  SetCursorShape(0);
  PutText(9, 1, ForeColor, "Menu de communication");
  PutText(7, 4, ForeColor, "1-> Transfere un fichier");
  PutText(7, 6, ForeColor, "2-> Changer le nom du Fichier");
  PutText(7, 8, ForeColor, "3-> Quitter la communication");
  PutText(14, 12, ForeColor, "Votre Choix:");
  while (!KeyWaiting()) {
  }
  uint8_t choice = ReadKeyCode();
  if (choice == '1') UploadS19();
  else if (choice == '2') UploadNamedFile();
  else if (choice == '3') quit = true;
  CloseWindow();
}

void UploadS19() {
  BackColor = 3;
  ForeColor = 15;
  OpenWindow(22, 10, 58, 15, BackColor, ForeColor);
  Text<255> path;
  Assign(path, WorkDir);
  Append(path, "\\");
  Append(path, WorkFileName);
  Append(path, ".S19");
  if (!FileExists(path)) {
    PutText(7, 2, ForeColor, "Fichier Introuvable!...");
    Tone(300);
    Pause(100);
    Silence();
    Pause(3000);
    CloseWindow();
    return;
  }
  PutText(5, 2, ForeColor, "Je Transfere le Fichier...");
  SendFile(path);
  CloseWindow();
}

void UploadNamedFile() {
  BackColor = 4;
  ForeColor = 15;
  Text<12> savedName = WorkFileName;
  OpenWindow(21, 9, 59, 16, BackColor, ForeColor);
  PutText(10, 1, ForeColor, "Quelle est le nom du");
  PutText(10, 2, ForeColor, "fichier a transferer");
  bool taken = false;
  do {
    EditField(DialogInput, 8, 15, 5, FieldExit);
    taken = FieldExit == EnterKey && IsWorkFileName(DialogInput);
    if (FieldExit == EnterKey && !taken) Beep();  // not a base name in the work directory
  } while (!taken && FieldExit != EscKey);
  if (FieldExit == EscKey) {
    CloseWindow();
    return;
  }
  Assign(WorkFileName, DialogInput);
  UploadS19();
  WorkFileName = savedName;
  CloseWindow();
}
