// The DOS services the system expects, carried by POSIX.
// Drive C: is the directory korvanel started in, mounted as an emulator mounts
// a folder: DOS names ("C:\ERROR.LST", "CONFIG.CFG") map to host paths with
// each component matched case-insensitively. Text files follow the DOS rules
// (CR or CR LF ends a line, 0x1A ends the text, CR LF written, a 128-byte or
// caller-supplied buffer); a file that host tools write for us may also end a
// line at a lone LF. Only regular files are opened, never blocking, and a
// break ends the program within any read. A failing operation leaves a
// pending DOS error number; IoCheck turns it into the run-time error report
// and stops.
#pragma once

#include <cstdint>
#include <source_location>

#include "platform/text.h"

// ---- I/O errors ------------------------------------------------------------

// DOS error numbers the platform reports.
enum DosError : int {
  ErrNone = 0, ErrFileNotFound = 2, ErrPathNotFound = 3, ErrTooManyFiles = 4, ErrAccessDenied = 5,
  ErrNotEnoughMemory = 8, ErrBadProgramFormat = 11,
  ErrDiskFull = 101, ErrFileNotOpen = 103, ErrNotOpenForInput = 104, ErrNotOpenForOutput = 105,
  ErrWriteProtected = 150, ErrPrinterOutOfPaper = 159, ErrDeviceWriteFault = 160,
};

// The pending error of the last file operation (0 when none).
extern int PendingIoError;
// Stops the program with the run-time error report when an error is pending.
void IoCheck(std::source_location where = std::source_location::current());
// Returns the pending error and clears it (the test-off form of FileExists).
int TakeIoResult();

// ---- Names and directories -------------------------------------------------

// Sets the mount root of drive C: (the start directory); done at program entry.
void MountDriveC(const char* hostDirectory);
// Maps a DOS name (cut to 79 characters) to a host path; false with a DOS error
// (3 for another drive, a missing directory or a name too long for the host).
bool MapDosName(TextView dosName, char* hostPath, int capacity, int& error);
// "C:\" at the mount root, "C:\SUB\DIR" below it.
void CurrentDirectory(Text<255>& directory);

// ---- Files -----------------------------------------------------------------

enum class FileMode : uint8_t { Closed, Input, Output, Untyped };

struct TextFile {
  char Name[80];            // the DOS name given to AssignFile (at most 79 characters)
  int Handle = -1;          // host file descriptor while open
  FileMode Mode = FileMode::Closed;
  bool Device = false;      // the printer device: each write operation goes out at once
  uint8_t* Buffer = nullptr;  // DefaultBuffer or the caller's
  int BufferSize = 128;     // bytes in Buffer
  int BufferPosition = 0;   // next byte to read, or bytes waiting to be written
  int BufferEnd = 0;        // bytes read into Buffer
  bool SawCr = false;       // a CR ended the last line: one LF right after it is skipped
  bool LfEndsLine = false;  // a lone LF ends a line as well (files written by host tools)
  bool TextEnded = false;   // a 0x1A or the physical end was met
  uint8_t DefaultBuffer[128];
};

void AssignFile(TextFile& file, TextView name);
// Makes a lone LF end a line too, as in the files Linux tools write (after AssignFile).
void EndLinesAtLf(TextFile& file);
// Gives the file the caller's buffer (after AssignFile, before opening).
void SetTextBuffer(TextFile& file, uint8_t* buffer, int size);
// Every open takes a regular file only: a FIFO, a device or a directory
// (also behind a link) is error 5, and no open ever waits.
void ResetFile(TextFile& file);     // open for reading (must exist)
void RewriteFile(TextFile& file);   // create or truncate for writing; a link in its place is error 5
// Creates the file anew for writing: a symbolic link, FIFO or device that
// holds its name is removed first, so nothing is ever written through it; an
// existing regular file is truncated (a read-only one is error 5).
void RewriteAnew(TextFile& file);
void ResetUntyped(TextFile& file);  // open a plain file for reading and writing
// Creates the file for writing as a new copy beside it that takes its place
// only when CloseFile completes (written, flushed to disk, renamed over it):
// until then, and after any failure, the old file stays whole. Errors are a
// plain rewrite's: a read-only file is error 5 before anything is written. A
// link is written through, the copy made beside its target. Where a copy
// cannot keep the file's place (a read-only directory, other hard links, an
// owner or group we cannot give it) the file is rewritten in place.
void RewriteReplacing(TextFile& file);
// Lets a file go unfinished: a replacing copy is removed, the old file kept.
void AbandonFile(TextFile& file);
void CloseFile(TextFile& file);     // writes what is buffered first
void EraseFile(TextFile& file);     // the assigned file, which is not open
bool EndOfFile(TextFile& file);
// Reads one line, keeping at most capacity characters; the rest of the line
// and its end are skipped.
void ReadLine(TextFile& file, uint8_t* chars, uint8_t& length, int capacity);
template <int N>
void ReadLine(TextFile& file, Text<N>& line) { ReadLine(file, line.Chars, line.Length, N); }
// Reads the next part of the current line, at most capacity characters, so a
// line of any length can be taken in parts; ended is true once the part
// reached the line's end (or the text's), which is then skipped.
void ReadLinePart(TextFile& file, uint8_t* chars, uint8_t& length, int capacity, bool& ended);
template <int N>
void ReadLinePart(TextFile& file, Text<N>& part, bool& ended) { ReadLinePart(file, part.Chars, part.Length, N, ended); }
void WriteFileText(TextFile& file, TextView text);
void WriteFileChar(TextFile& file, uint8_t byte);
void WriteFileLine(TextFile& file);  // CR LF

