// The outside programs. The editor runs on the work file with the host's own
// handlers in place; the assembler runs with VideoHook in vector 10h, which
// stores every teletype byte in CaptureFile (through the 40000-byte
// CaptureBuffer) instead of showing it, and passes every other video request on.
// A program that cannot be started, or an assembler that a signal ends, is
// never taken for a silent run: the assembler's capture file says so in a
// line, the editor gets a red notice.
#include "assembler/tools.h"

#include <exception>

#include "platform/console.h"
#include "platform/programs.h"
#include "screen/windows.h"
#include "settings/settings.h"

TextFile CaptureFile;
uint8_t CaptureBuffer[CaptureBufferSize];
InterruptHandler SavedVideoVector = nullptr;

namespace {

uint8_t LastCaptured = '\n';  // the last byte the hook stored: does our own line need a line end first?

constexpr int VideoVector = 0x10;
constexpr uint8_t TeletypeOutput = 0x0E;

// Whatever way the run is left, vector 10h is the one found before it; when a
// break or a failed write unwinds through it, the capture file is closed too.
struct CaptureGuard {
  int Unwinding = std::uncaught_exceptions();
  ~CaptureGuard() {
    if (GetInterruptVector(VideoVector) == VideoHook) StopCapture();
    if (std::uncaught_exceptions() > Unwinding) {
      CloseFile(CaptureFile);
      TakeIoResult();  // the error already on its way out is the one reported
    }
  }
};

// WriteFileChar for the common case, inline: this runs for every byte the
// assembler prints. The byte that fills the buffer, and any unusual state,
// take the full path, which writes the buffer out and reports failures.
inline bool StoreInCaptureBuffer(uint8_t byte) {
  TextFile& file = CaptureFile;
  if (PendingIoError != ErrNone || file.Mode != FileMode::Output || file.Device || file.Buffer == nullptr ||
      file.BufferPosition >= file.BufferSize - 1)
    return false;
  file.Buffer[file.BufferPosition++] = byte;
  return true;
}

// Why a program could not be started, as the user reads it.
const char* StartFailureText(int error) {
  switch (error) {
    case ErrAccessDenied: return "Non Executable!";
    case ErrNotEnoughMemory: return "Memoire Pleine!";
    case ErrBadProgramFormat: return "Pas un Programme!";
    case ErrTooManyFiles: return "Trop de Fichiers!";
    default: return "Introuvable!";
  }
}

// An assembler killed by a signal (a crash, its S-record file past the
// file size limit) may have printed nothing and left a cut S-record file.
// Short, so that the whole line fits a row of the error window.
Text<40> KilledText(int signal) {
  Text<40> text;
  Assign(text, "Arrete (signal ");
  AppendNumber(text, signal);
  Append(text, ")!");
  return text;
}

// The capture file's own line when the assembler could not be run or was
// stopped: the error window shows it and the listing prints it, instead of
// passing for a clean run.
void NoteAssemblyNotDone(TextView why) {
  if (LastCaptured != '\n') WriteFileLine(CaptureFile);  // after the stopped assembler's last words
  Text<255> line;
  Assign(line, "Non assemble: ");
  Append(line, Settings.AssemblerName);
  Append(line, " ");
  Append(line, why);
  WriteFileText(CaptureFile, line);
  WriteFileLine(CaptureFile);
}

// A short red notice naming the editor that could not be run.
void ShowEditorNotRun(int error) {
  BackColor = 4;
  ForeColor = 15;
  OpenWindow(22, 10, 58, 15, BackColor, ForeColor);
  Text<255> title;
  Assign(title, "Editeur ");
  Append(title, StartFailureText(error));
  Append(title, "...");
  PutText(18 - title.Length / 2, 2, ForeColor, title);  // "Editeur Introuvable!..." stands where the upload's notice does
  Text<33> name;
  Assign(name, Settings.EditorPath);
  PutText(18 - name.Length / 2, 3, ForeColor, name);
  Tone(300);
  Pause(100);
  Silence();
  Pause(3000);
  CloseWindow();
}

}  // namespace

bool FileExists(TextView name) {
  TextFile file;
  AssignFile(file, name);
  ResetUntyped(file);
  if (TakeIoResult() != ErrNone) return false;
  CloseFile(file);
  IoCheck();
  return true;
}

void StartCapture() {
  SavedVideoVector = GetInterruptVector(VideoVector);
  SetInterruptVector(VideoVector, VideoHook);
}

void StopCapture() { SetInterruptVector(VideoVector, SavedVideoVector); }

void VideoHook(Registers& registers) {
  if (registers.AH() != TeletypeOutput) {
    CallPreviousHandler(SavedVideoVector, registers);
    return;
  }
  LastCaptured = registers.AL();
  if (StoreInCaptureBuffer(registers.AL())) return;
  WriteFileChar(CaptureFile, registers.AL());
  if (PendingIoError != ErrNone) {
    StopCapture();  // the screen is the BIOS's again before the error report
    IoCheck();
  }
}

void RunAssembler(TextView captureName, TextView tailSuffix) {
  Text<255> fileName;
  Assign(fileName, WorkDir);
  Append(fileName, captureName);
  if (FileExists(fileName)) {
    AssignFile(CaptureFile, fileName);
    EraseFile(CaptureFile);
    IoCheck();
  }
  AssignFile(CaptureFile, fileName);
  SetTextBuffer(CaptureFile, CaptureBuffer, CaptureBufferSize);
  IoCheck();
  RewriteAnew(CaptureFile);  // never through a link left at its name
  IoCheck();

  Text<255> program, tail;
  Assign(program, WorkDir);
  Append(program, "\\");
  Append(program, Settings.AssemblerName);
  Append(program, ".EXE ");
  Assign(tail, WorkFileName);
  Append(tail, tailSuffix);
  int error;
  {
    CaptureGuard guard;
    LastCaptured = '\n';
    StartCapture();
    SetRunningNotice(24, "Assemblage en cours... Ctrl-C pour l'arreter");
    error = RunProgram(program, tail);
    StopCapture();
  }
  if (error != ErrNone) NoteAssemblyNotDone(StartFailureText(error));
  else if (ProgramEndedByCtrlC()) NoteAssemblyNotDone("Arrete par Ctrl-C!");
  else if (int signal = ProgramEndSignal()) NoteAssemblyNotDone(KilledText(signal));
  CloseFile(CaptureFile);
  IoCheck();
}

void EditWorkFile() {
  Text<255> workFile;
  Assign(workFile, WorkDir);
  Append(workFile, "\\");
  Append(workFile, WorkFileName);
  Append(workFile, ".ASM");
  SwapSystemVectors();
  int error = RunProgram(Settings.EditorPath, workFile);
  SwapSystemVectors();
  if (error != ErrNone) ShowEditorNotRun(error);
}
