// DOS files and names over POSIX.
// Names: drive C: is a host directory; each component of a DOS name is looked
// up case-insensitively in its directory (raw getdents64 into a stack buffer,
// so a lookup takes no heap), a missing last component keeps its spelling.
// Text files: plain descriptors and the file's own buffer; reading walks the
// buffer with a small state (a CR seen, the text ended) so that CR LF split by
// a refill and 0x1A behave as on DOS. Only regular files are opened, with
// O_NONBLOCK so no open waits on a FIFO; files are created with O_NOFOLLOW.
// A replacing rewrite writes a copy beside the file and renames it over the
// file at the close. Every failure becomes PendingIoError,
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
  CheckBreak();  // however long the file, a break ends the program within the read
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

bool EndsLine(const TextFile& file, uint8_t byte) { return byte == '\r' || (byte == '\n' && file.LfEndsLine); }

// Takes characters of the current line into chars, at most capacity. With
// stopWhenFull the line's rest stays for the next call once chars is full;
// without, the rest is skipped. True when the line's end (and the line end
// itself) or the text's end was reached.
bool TakeLine(TextFile& file, uint8_t* chars, int capacity, bool stopWhenFull, int& kept) {
  while (NextByteReady(file)) {
    const uint8_t* buffer = BufferOf(file);
    int at = file.BufferPosition;
    while (at < file.BufferEnd && !EndsLine(file, buffer[at]) && buffer[at] != 0x1A) {
      if (kept < capacity) {
        chars[kept++] = buffer[at];
      } else if (stopWhenFull) {
        file.BufferPosition = at;
        return false;
      }
      ++at;
    }
    file.BufferPosition = at;
    if (at < file.BufferEnd && buffer[at] != 0x1A) {
      file.BufferPosition = at + 1;
      file.SawCr = buffer[at] == '\r';  // one LF after a CR belongs to the same line end
      return true;
    }
  }
  return true;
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

bool MapFileName(TextFile& file, char* path) {
  int error = 0;
  if (MapDosName(TextView(file.Name), path, HostPathSize, error)) return true;
  Fail(error);
  return false;
}

bool IsRegular(int handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the mapped path; only a regular file is kept (anything else is error
// 5), and the open never waits: a FIFO or a device is never read or written.
bool OpenPath(TextFile& file, const char* path, int flags) {
  int handle = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (handle < 0) {
    // O_NOFOLLOW meeting a link: the name holds no regular file.
    Fail(errno == ELOOP && (flags & O_NOFOLLOW) ? ErrAccessDenied : DosErrorOf(errno, Doing::Opening));
    return false;
  }
  if (!IsRegular(handle)) {
    close(handle);
    Fail(ErrAccessDenied);
    return false;
  }
  file.Handle = handle;
  return true;
}

// Opens the assigned name for reading (through links) with the host flags;
// false with the error pending. What is not a regular file is not even opened.
bool OpenHost(TextFile& file, int flags) {
  char path[HostPathSize];
  if (!MapFileName(file, path)) return false;
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    Fail(ErrAccessDenied);
    return false;
  }
  return OpenPath(file, path, flags);
}

// Creates the assigned name for writing, never through a link. With replace,
// a link or another entry that is no regular file is removed first (never a
// directory); without, it is error 5.
bool CreateHost(TextFile& file, bool replace) {
  char path[HostPathSize];
  if (!MapFileName(file, path)) return false;
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  struct stat st;
  if (lstat(path, &st) != 0) {
    flags |= O_EXCL;  // a name that is free now: whatever appears there meanwhile is refused
  } else if (!S_ISREG(st.st_mode)) {
    if (!replace || S_ISDIR(st.st_mode)) {
      Fail(ErrAccessDenied);
      return false;
    }
    if (unlink(path) != 0) {
      Fail(DosErrorOf(errno, Doing::Opening));
      return false;
    }
    flags |= O_EXCL;
  }
  return OpenPath(file, path, flags);
}

// ---- Replacing a file ----------------------------------------------------------

// The one file being written as a copy that replaces it at its close.
struct ReplacementRecord {
  const TextFile* File = nullptr;
  char Target[HostPathSize];  // the file replaced (a link's target)
  char Copy[HostPathSize];    // the new copy beside it
};
ReplacementRecord Replacement;

bool Replacing(const TextFile& file) { return Replacement.File == &file; }

void DropCopy() {
  if (Replacement.File != nullptr) unlink(Replacement.Copy);
  Replacement.File = nullptr;
}

// Makes the new copy in target's directory, a hidden name of its own;
// -1 with errno when the directory takes none.
int CreateCopy(const char* target) {
  const char* slash = std::strrchr(target, '/');
  int directoryLength = slash ? static_cast<int>(slash - target) : 0;
  const char* base = slash ? slash + 1 : target;
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int n = std::snprintf(Replacement.Copy, sizeof Replacement.Copy, "%.*s/.%s.%d-%u.new", directoryLength, target,
                          base, static_cast<int>(getpid()), ++counter);
    if (n >= static_cast<int>(sizeof Replacement.Copy)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int handle = open(Replacement.Copy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle >= 0 || errno != EEXIST) return handle;
  }
  return -1;
}

// Gives the copy the old file's owner, group and mode; false when it cannot.
bool TakeOverAttributes(int copy, const struct stat& old) {
  struct stat now;
  if (fstat(copy, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(copy, old.st_uid, old.st_gid) != 0) return false;
  return fchmod(copy, old.st_mode & 07777) == 0;
}

// Sets the file up as a copy of target (a regular file when exists); false
// when it is to be rewritten in place, with the error pending when neither can be.
bool StartCopy(TextFile& file, const char* target, bool exists, const struct stat& old) {
  if (exists && old.st_nlink > 1) return false;  // a copy would leave the other names on the old text
  int copy = CreateCopy(target);
  if (copy < 0) {
    bool readOnlyDirectory = errno == EACCES || errno == EPERM;
    if (!readOnlyDirectory || !exists) Fail(DosErrorOf(errno, readOnlyDirectory ? Doing::Opening : Doing::Writing));
    return false;
  }
  Replacement.File = &file;
  std::snprintf(Replacement.Target, sizeof Replacement.Target, "%s", target);
  if (exists && !TakeOverAttributes(copy, old)) {
    close(copy);
    DropCopy();
    return false;
  }
  file.Handle = copy;
  return true;
}

// The copy is flushed to disk and renamed over the old file; any failure
// removes it and leaves the old file.
void FinishCopy(TextFile& file) {
  if (file.Handle >= 0 && PendingIoError == 0 && fsync(file.Handle) != 0) Fail(DosErrorOf(errno, Doing::Writing));
  ReleaseHandle(file);
  if (PendingIoError == 0 && rename(Replacement.Copy, Replacement.Target) != 0) Fail(DosErrorOf(errno, Doing::Writing));
  if (PendingIoError != 0) return DropCopy();
  Replacement.File = nullptr;
  char directory[HostPathSize];
  std::snprintf(directory, sizeof directory, "%s", Replacement.Target);
  char* slash = std::strrchr(directory, '/');
  if (slash == directory) slash[1] = 0;
  else if (slash) *slash = 0;
  int handle = open(slash ? directory : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle >= 0) {
    fsync(handle);  // the rename itself reaches the disk
    close(handle);
  }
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
  if (Replacing(file)) DropCopy();
  file.Device = IsPrinterName(dosName);
  file.LfEndsLine = false;
  file.Buffer = file.DefaultBuffer;
  file.BufferSize = sizeof file.DefaultBuffer;
  ResetPositions(file, FileMode::Closed);
}

void EndLinesAtLf(TextFile& file) { file.LfEndsLine = true; }

void SetTextBuffer(TextFile& file, uint8_t* buffer, int size) {
  bool usable = buffer != nullptr && size > 0;
  file.Buffer = usable ? buffer : file.DefaultBuffer;
  file.BufferSize = usable ? size : static_cast<int>(sizeof file.DefaultBuffer);
}

void ResetFile(TextFile& file) {
  if (!ClosedForReopen(file)) return;
  if (!file.Device && !OpenHost(file, O_RDONLY)) return;
  ResetPositions(file, FileMode::Input);
  file.TextEnded = file.Device;  // a printer has nothing to read
}

void RewriteFile(TextFile& file) {
  if (!ClosedForReopen(file)) return;
  if (!file.Device && !CreateHost(file, false)) return;
  ResetPositions(file, FileMode::Output);
}

void RewriteAnew(TextFile& file) {
  if (!ClosedForReopen(file)) return;
  if (!file.Device && !CreateHost(file, true)) return;
  ResetPositions(file, FileMode::Output);
}

void RewriteReplacing(TextFile& file) {
  if (!ClosedForReopen(file)) return;
  if (file.Device) return ResetPositions(file, FileMode::Output);
  char path[HostPathSize];
  if (!MapFileName(file, path)) return;
  DropCopy();
  char target[HostPathSize];
  struct stat old;
  bool exists = lstat(path, &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {  // written through to the link's target, as an editor does
    if (realpath(path, target) == nullptr) return Fail(DosErrorOf(errno, Doing::Opening));
    exists = stat(target, &old) == 0;
  } else {
    std::snprintf(target, sizeof target, "%s", path);
  }
  if (exists) {
    if (!S_ISREG(old.st_mode)) return Fail(ErrAccessDenied);
    // As a plain rewrite would: a file that cannot be written is refused before anything is.
    if (!OpenPath(file, target, O_WRONLY)) return;
  }
  int inPlace = file.Handle;  // -1 for a new file
  file.Handle = -1;
  if (StartCopy(file, target, exists, old)) {
    if (inPlace >= 0) close(inPlace);
  } else if (PendingIoError == 0 && ftruncate(inPlace, 0) == 0) {
    file.Handle = inPlace;  // in place, as the plain rewrite does
  } else {
    if (PendingIoError == 0) Fail(DosErrorOf(errno, Doing::Writing));
    if (inPlace >= 0) close(inPlace);
    return;
  }
  ResetPositions(file, FileMode::Output);
}

void AbandonFile(TextFile& file) {
  if (file.Handle >= 0) close(file.Handle);
  file.Handle = -1;
  file.Mode = FileMode::Closed;
  if (Replacing(file)) DropCopy();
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
  if (PendingIoError != 0) return AbandonFile(file);
  if (file.Mode == FileMode::Closed) return Fail(ErrFileNotOpen);
  if (file.Mode == FileMode::Output) FlushBuffer(file);
  if (Replacing(file)) FinishCopy(file);
  else ReleaseHandle(file);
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
  TakeLine(file, chars, capacity, false, kept);
  length = static_cast<uint8_t>(kept);
}

void ReadLinePart(TextFile& file, uint8_t* chars, uint8_t& length, int capacity, bool& ended) {
  length = 0;
  ended = true;
  if (capacity > 255) capacity = 255;
  if (!ReadyFor(file, FileMode::Input)) return;
  int kept = 0;
  ended = TakeLine(file, chars, capacity, true, kept);
  length = static_cast<uint8_t>(kept);
}

void WriteFileText(TextFile& file, TextView text) { WriteBytes(file, text.Chars, text.Length); }

void WriteFileChar(TextFile& file, uint8_t byte) { WriteBytes(file, &byte, 1); }

void WriteFileLine(TextFile& file) {
  static const uint8_t LineEnd[2] = {'\r', '\n'};
  WriteBytes(file, LineEnd, 2);
}
