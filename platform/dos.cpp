// DOS files and names over POSIX.
// Names: drive C: is a host directory; each component of a DOS name is looked
// up case-insensitively in its directory (raw getdents64 into a stack buffer,
// so a lookup takes no heap), a missing last component keeps its spelling.
// Text files: plain descriptors and the file's own buffer; reading walks the
// buffer with a small state (a CR seen, the text ended) so that CR LF split by
// a refill and 0x1A behave as on DOS. Every failure becomes PendingIoError,
// and while one is pending the operations do nothing, so a caller's IoCheck
// always reports the first failure.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/keys.h"
#include "platform/program.h"
#include "platform/programs.h"

int PendingIoError = 0;

namespace {

constexpr int MaxDosName = 79;      // DOS uses a name up to its 79th character
constexpr int HostPathSize = PATH_MAX;
constexpr int ErrDiskRead = 100;    // a read the host refused for no reason DOS names

char MountRoot[HostPathSize];       // drive C:, no trailing slash ("" for "/")
bool Mounted = false;

// ---- Errors ----------------------------------------------------------------

enum class Doing : uint8_t { Opening, Reading, Writing };

int DosErrorOf(int hostError, Doing doing) {
  switch (hostError) {
    case ENOENT: return ErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return ErrPathNotFound;
    case EMFILE: case ENFILE: return ErrTooManyFiles;
    case EACCES: case EPERM: case EISDIR: case EBUSY: case ETXTBSY: return ErrAccessDenied;
    case ENOSPC: case EDQUOT: case EFBIG: return ErrDiskFull;
    case EROFS: return ErrWriteProtected;
    default: break;
  }
  if (doing == Doing::Writing) return ErrDeviceWriteFault;
  return doing == Doing::Reading ? ErrDiskRead : ErrAccessDenied;
}

void Fail(int dosError) {
  if (PendingIoError == 0) PendingIoError = dosError;
}

// ---- Names -----------------------------------------------------------------

void EnsureMounted() {
  if (Mounted) return;
  char here[HostPathSize];
  MountDriveC(getcwd(here, sizeof here) ? here : ".");
}

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

bool SameLetters(const char* a, const char* b) {
  for (; *a != 0 && Upper(static_cast<uint8_t>(*a)) == Upper(static_cast<uint8_t>(*b)); ++a, ++b) {}
  return *a == 0 && *b == 0;
}

bool SameLetters(TextView a, const char* b) {
  int n = 0;
  for (; b[n] != 0; ++n)
    if (n >= a.Length || Upper(a.Chars[n]) != Upper(static_cast<uint8_t>(b[n]))) return false;
  return n == a.Length;
}

// The name as DOS takes it: up to the first NUL and at most 79 characters.
TextView DosNameOf(TextView name) {
  int n = name.Length < MaxDosName ? name.Length : MaxDosName;
  const void* nul = n > 0 ? std::memchr(name.Chars, 0, n) : nullptr;
  if (nul) n = static_cast<int>(static_cast<const uint8_t*>(nul) - name.Chars);
  return {name.Chars, n};
}

bool HasDrivePrefix(TextView name) {
  return name.Length >= 2 && name.Chars[1] == ':' && ((name.Chars[0] | 0x20) >= 'a' && (name.Chars[0] | 0x20) <= 'z');
}

// "LPT1" and "PRN", in any case, with or without a drive in front or a colon behind.
bool IsPrinterName(TextView name) {
  if (HasDrivePrefix(name)) name = {name.Chars + 2, name.Length - 2};
  if (name.Length > 0 && name.Chars[name.Length - 1] == ':') --name.Length;
  return SameLetters(name, "LPT1") || SameLetters(name, "PRN");
}

// Finds the entry of directory `directory` whose name equals `component` but
// for ASCII case; copies its real spelling into `found` (exact match first).
bool FindEntry(const char* directory, const char* component, char* found) {
  struct stat st;
  char probe[HostPathSize];
  if (std::snprintf(probe, sizeof probe, "%s/%s", directory, component) < static_cast<int>(sizeof probe) &&
      lstat(probe, &st) == 0) {
    std::strcpy(found, component);
    return true;
  }
  int fd = open(*directory ? directory : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char entries[4096];
  bool match = false;
  for (ssize_t got; !match && (got = getdents64(fd, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (SameLetters(entry->d_name, component)) {
        std::strcpy(found, entry->d_name);
        match = true;
        break;
      }
      at += entry->d_reclen;
    }
  }
  close(fd);
  return match;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(*path ? path : "/", &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends one component to the host path, climbing for "..": false with error 3.
bool AddComponent(char* path, int& length, int rootLength, const char* component, bool last, int capacity) {
  if (std::strcmp(component, ".") == 0) return true;
  if (std::strcmp(component, "..") == 0) {
    if (length <= rootLength) return false;  // a mounted drive has nothing above its root
    while (length > rootLength && path[length - 1] != '/') --length;
    path[--length] = 0;
    return true;
  }
  char spelled[NAME_MAX + 1];
  if (!FindEntry(path, component, spelled)) std::strcpy(spelled, component);
  int n = static_cast<int>(std::strlen(spelled));
  if (length + 1 + n >= capacity) return false;
  path[length] = '/';
  std::memcpy(path + length + 1, spelled, n + 1);
  length += 1 + n;
  return last || IsDirectory(path);
}

// Host names are UTF-8: a code page 437 letter (an accented name typed in a
// dialog) becomes its UTF-8 form, so the file shows as typed in the host's tools.
int AppendHostChar(char* out, int room, uint8_t code) {
  uint32_t c = code < 0x80 ? code : Cp437ToUnicode(code);
  int n = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  if (n > room) return 0;
  if (n == 1) {
    out[0] = static_cast<char>(c);
  } else if (n == 2) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
  }
  return n;
}

// Maps the part of a DOS name after its drive to a host path below the root.
bool MapBelowRoot(TextView rest, char* hostPath, int capacity, int& error) {
  const int rootLength = static_cast<int>(std::strlen(MountRoot));
  int length = rootLength;
  if (length >= capacity) { error = ErrPathNotFound; return false; }
  std::memcpy(hostPath, MountRoot, length + 1);
  int at = 0;
  while (at < rest.Length) {
    char component[NAME_MAX + 1];
    int n = 0;
    for (; at < rest.Length && rest.Chars[at] != '\\' && rest.Chars[at] != '/'; ++at) {
      int added = AppendHostChar(component + n, NAME_MAX - n, rest.Chars[at]);
      if (added == 0) { error = ErrPathNotFound; return false; }
      n += added;
    }
    component[n] = 0;
    while (at < rest.Length && (rest.Chars[at] == '\\' || rest.Chars[at] == '/')) ++at;
    bool last = at >= rest.Length;
    if (n > 0 && !AddComponent(hostPath, length, rootLength, component, last, capacity)) {
      error = ErrPathNotFound;
      return false;
    }
  }
  if (length > 0) return true;
  if (capacity < 2) { error = ErrPathNotFound; return false; }
  std::strcpy(hostPath, "/");  // the root of a drive mounted on the host's root
  return true;
}

// ---- Buffers ---------------------------------------------------------------

uint8_t* BufferOf(TextFile& file) { return file.Buffer ? file.Buffer : file.DefaultBuffer; }

void ResetPositions(TextFile& file, FileMode mode) {
  file.Mode = mode;
  file.BufferPosition = 0;
  file.BufferEnd = 0;
  file.SawCr = false;
  file.TextEnded = false;
}

// Writes count bytes, retrying the rest after a short write; the retry names
// the reason (disk full, file too large), and a write that stores nothing is 101.
void WriteAll(int handle, const uint8_t* bytes, int count) {
  while (count > 0) {
    ssize_t written = write(handle, bytes, static_cast<size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(DosErrorOf(errno, Doing::Writing));
    if (written == 0) return Fail(ErrDiskFull);
    bytes += written;
    count -= static_cast<int>(written);
  }
}

void FlushBuffer(TextFile& file) {
  if (file.BufferPosition > 0 && file.Handle >= 0) WriteAll(file.Handle, BufferOf(file), file.BufferPosition);
  file.BufferPosition = 0;
}

bool Refill(TextFile& file) {
  ssize_t got;
  do got = read(file.Handle, BufferOf(file), static_cast<size_t>(file.BufferSize));
  while (got < 0 && errno == EINTR);
  if (got < 0) Fail(DosErrorOf(errno, Doing::Reading));
  file.BufferPosition = 0;
  file.BufferEnd = got > 0 ? static_cast<int>(got) : 0;
  return got > 0;
}

// Makes the next byte of the text available in the buffer: skips the LF that
// follows a CR (even across a refill) and stops for good at 0x1A or the end.
bool NextByteReady(TextFile& file) {
  while (!file.TextEnded) {
    if (file.BufferPosition >= file.BufferEnd && !Refill(file)) break;
    uint8_t byte = BufferOf(file)[file.BufferPosition];
    if (file.SawCr) {
      file.SawCr = false;
      if (byte == '\n') { ++file.BufferPosition; continue; }
    }
    if (byte == 0x1A) break;
    return true;
  }
  file.TextEnded = true;
  return false;
}

// The checks every text operation starts with; false when it must do nothing.
bool ReadyFor(TextFile& file, FileMode wanted) {
  if (PendingIoError != 0) return false;
  if (file.Mode == wanted) return true;
  if (file.Mode == FileMode::Closed) Fail(ErrFileNotOpen);
  else Fail(wanted == FileMode::Input ? ErrNotOpenForInput : ErrNotOpenForOutput);
  return false;
}

// Hands the bytes of one write operation on: to the printer channel at once
// for a device, into the buffer (written out whenever it fills) for a file.
void WriteBytes(TextFile& file, const uint8_t* bytes, int count) {
  if (!ReadyFor(file, FileMode::Output)) return;
  if (file.Device) {
    if (int error = count > 0 ? PrinterChannelWrite(bytes, count) : 0) Fail(error);
    return;
  }
  uint8_t* buffer = BufferOf(file);
  while (count > 0 && PendingIoError == 0) {
    int room = file.BufferSize - file.BufferPosition;
    int n = count < room ? count : room;
    std::memcpy(buffer + file.BufferPosition, bytes, static_cast<size_t>(n));
    file.BufferPosition += n;
    bytes += n;
    count -= n;
    if (file.BufferPosition == file.BufferSize) FlushBuffer(file);
  }
}

void ReleaseHandle(TextFile& file) {
  if (file.Handle >= 0 && close(file.Handle) != 0 && file.Mode == FileMode::Output) Fail(DosErrorOf(errno, Doing::Writing));
  file.Handle = -1;
}

// Opens the assigned name with the host flags; false with the error pending.
bool OpenHost(TextFile& file, int flags) {
  char path[HostPathSize];
  int error = 0;
  if (!MapDosName(TextView(file.Name), path, sizeof path, error)) {
    Fail(error);
    return false;
  }
  int handle = open(path, flags | O_CLOEXEC, 0666);
  if (handle < 0) {
    Fail(DosErrorOf(errno, Doing::Opening));
    return false;
  }
  file.Handle = handle;
  return true;
}

// Closes what is open before a file is opened again, as DOS Pascal does;
// false when an earlier error still waits or the close itself failed.
bool ClosedForReopen(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.Mode != FileMode::Closed) CloseFile(file);
  return PendingIoError == 0;
}

}  // namespace

// ---- I/O errors ------------------------------------------------------------

void IoCheck(std::source_location where) {
  if (PendingIoError == 0) return;
  int error = PendingIoError;
  PendingIoError = 0;
  RunTimeError(error, where);
}

int TakeIoResult() {
  int error = PendingIoError;
  PendingIoError = 0;
  return error;
}

// ---- Names and directories -------------------------------------------------

void MountDriveC(const char* hostDirectory) {
  char resolved[HostPathSize];
  const char* root = realpath(hostDirectory, resolved) ? resolved : hostDirectory;
  std::snprintf(MountRoot, sizeof MountRoot, "%s", root);
  for (size_t n = std::strlen(MountRoot); n > 0 && MountRoot[n - 1] == '/';) MountRoot[--n] = 0;
  Mounted = true;
  PendingIoError = 0;  // a new run starts with no failure pending
}

bool MapDosName(TextView dosName, char* hostPath, int capacity, int& error) {
  EnsureMounted();
  TextView name = DosNameOf(dosName);
  error = ErrNone;
  if (name.Length > 0 && name.Chars[0] == '/') {  // already a host path
    if (name.Length >= capacity) { error = ErrPathNotFound; return false; }
    std::memcpy(hostPath, name.Chars, static_cast<size_t>(name.Length));
    hostPath[name.Length] = 0;
    return true;
  }
  if (HasDrivePrefix(name)) {
    if (Upper(name.Chars[0]) != 'C') { error = ErrPathNotFound; return false; }
    name = {name.Chars + 2, name.Length - 2};
  }
  // The current directory is the root, so relative and rooted names agree.
  return MapBelowRoot(name, hostPath, capacity, error);
}

void CurrentDirectory(Text<255>& directory) { Assign(directory, "C:\\"); }

// ---- Files -----------------------------------------------------------------

void AssignFile(TextFile& file, TextView name) {
  TextView dosName = DosNameOf(name);
  std::memcpy(file.Name, dosName.Chars, static_cast<size_t>(dosName.Length));
  file.Name[dosName.Length] = 0;
  if (file.Handle >= 0) close(file.Handle);  // left open by a run that stopped halfway
  file.Handle = -1;
  file.Device = IsPrinterName(dosName);
  file.Buffer = file.DefaultBuffer;
  file.BufferSize = sizeof file.DefaultBuffer;
  ResetPositions(file, FileMode::Closed);
}

void SetTextBuffer(TextFile& file, uint8_t* buffer, int size) {
  bool usable = buffer != nullptr && size > 0;
  file.Buffer = usable ? buffer : file.DefaultBuffer;
  file.BufferSize = usable ? size : static_cast<int>(sizeof file.DefaultBuffer);
}

void ResetFile(TextFile& file) {
  if (!ClosedForReopen(file)) return;
  if (!file.Device) {
    if (!OpenHost(file, O_RDONLY)) return;
    struct stat st;
    if (fstat(file.Handle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ReleaseHandle(file);
      return Fail(ErrAccessDenied);
    }
  }
  ResetPositions(file, FileMode::Input);
  file.TextEnded = file.Device;  // a printer has nothing to read
}

void RewriteFile(TextFile& file) {
  if (!ClosedForReopen(file)) return;
  if (!file.Device && !OpenHost(file, O_WRONLY | O_CREAT | O_TRUNC)) return;
  ResetPositions(file, FileMode::Output);
}

void ResetUntyped(TextFile& file) {
  if (!ClosedForReopen(file)) return;
  if (!file.Device) {
    if (!OpenHost(file, O_RDWR)) return;
    // Another holder's lock is DOS's sharing violation.
    if (flock(file.Handle, LOCK_EX | LOCK_NB) != 0) {
      ReleaseHandle(file);
      return Fail(ErrAccessDenied);
    }
  }
  ResetPositions(file, FileMode::Untyped);
}

void CloseFile(TextFile& file) {
  // Even with an error pending the host descriptor is let go, so a run that
  // stops on a failure leaks nothing; only the writing is skipped.
  if (PendingIoError != 0) {
    if (file.Handle >= 0) close(file.Handle);
    file.Handle = -1;
    file.Mode = FileMode::Closed;
    return;
  }
  if (file.Mode == FileMode::Closed) return Fail(ErrFileNotOpen);
  if (file.Mode == FileMode::Output) FlushBuffer(file);
  ReleaseHandle(file);
  file.Mode = FileMode::Closed;
}

void EraseFile(TextFile& file) {
  if (PendingIoError != 0) return;
  if (file.Device) return Fail(ErrAccessDenied);
  char path[HostPathSize];
  int error = 0;
  if (!MapDosName(TextView(file.Name), path, sizeof path, error)) return Fail(error);
  if (unlink(path) != 0) Fail(DosErrorOf(errno, Doing::Opening));
}

bool EndOfFile(TextFile& file) {
  if (!ReadyFor(file, FileMode::Input)) return true;
  return !NextByteReady(file);
}

void ReadLine(TextFile& file, uint8_t* chars, uint8_t& length, int capacity) {
  length = 0;
  if (capacity > 255) capacity = 255;
  if (!ReadyFor(file, FileMode::Input)) return;
  int kept = 0;
  while (NextByteReady(file)) {
    const uint8_t* buffer = BufferOf(file);
    int at = file.BufferPosition;
    while (at < file.BufferEnd && buffer[at] != '\r' && buffer[at] != 0x1A) {
      if (kept < capacity) chars[kept++] = buffer[at];
      ++at;
    }
    file.BufferPosition = at;
    if (at < file.BufferEnd && buffer[at] == '\r') {
      file.BufferPosition = at + 1;
      file.SawCr = true;
      break;
    }
  }
  length = static_cast<uint8_t>(kept);
}

void WriteFileText(TextFile& file, TextView text) { WriteBytes(file, text.Chars, text.Length); }

void WriteFileChar(TextFile& file, uint8_t byte) { WriteBytes(file, &byte, 1); }

void WriteFileLine(TextFile& file) {
  static const uint8_t LineEnd[2] = {'\r', '\n'};
  WriteBytes(file, LineEnd, 2);
}
