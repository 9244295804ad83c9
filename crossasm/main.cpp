// The freeware command line: as11 file [file ...] [- option ...]. The listing
// and the messages go to standard output; the S-records to the first source's
// name cut at its first '.', plus ".s19", only when there was no error (every
// other spelling of that name is removed first, so no stale file is uploaded).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crossasm/assembly.h"

namespace crossasm {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Unknown options are passed over, as the freeware does.
void SetOption(Options& options, std::string_view option) {
  if (EqualsIgnoringCase(option, "l")) options.Listing = true;
  else if (EqualsIgnoringCase(option, "nol")) options.Listing = false;
  else if (EqualsIgnoringCase(option, "cre")) options.CrossReference = true;
  else if (EqualsIgnoringCase(option, "s")) options.SymbolTable = true;
  else if (EqualsIgnoringCase(option, "c")) options.Cycles = true;
  else if (EqualsIgnoringCase(option, "noc")) options.Cycles = false;
}

// No source is this long; a device such as /dev/zero would otherwise be read forever.
constexpr size_t kLongestSource = 256u << 20;

// Read with open(2) and one buffer the file's size: an assembly lasts a few
// milliseconds, and a stream would spend a good part of them on its locale.
bool ReadSource(const char* path, SourceText& source) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // A directory opens, but reads as nothing.
  bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  std::string& text = source.Text;
  size_t have = 0;
  if (ok) {
    bool regular = S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kLongestSource;
    text.resize(regular ? static_cast<size_t>(info.st_size) + 1 : size_t{1} << 16);
  }
  while (ok) {
    if (have == text.size()) {
      // One byte past the longest source is enough to know it is too long.
      if (have > kLongestSource) ok = false;
      else text.resize(std::min(2 * have, kLongestSource + 1));
      continue;
    }
    ssize_t got = read(fd, text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  close(fd);
  text.resize(have);
  source.Name = path;
  return ok && have <= kLongestSource;
}

std::string ObjectPath(const std::string& source) {
  size_t slash = source.rfind('/');
  size_t stem = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = source.find('.', stem);
  return source.substr(0, dot == std::string::npos ? source.size() : dot) + ".s19";
}

void RemoveEverySpelling(const std::string& object) {
  size_t slash = object.rfind('/');
  std::string directory = slash == std::string::npos ? "." : object.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? object : object.substr(slash + 1);
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir))
      if (EqualsIgnoringCase(entry->d_name, name))
        std::remove((slash == std::string::npos ? std::string(entry->d_name)
                                                : directory + entry->d_name).c_str());
    closedir(dir);
  }
}

// The files, then after a '-' (alone or glued to the first option) the options.
struct CommandLine {
  std::vector<std::string> Files;
  Options Chosen;
};

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  bool reading_options = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!reading_options && argument.starts_with('-')) {
      reading_options = true;
      argument.remove_prefix(1);
    }
    if (!reading_options) line.Files.emplace_back(argument);
    else if (!argument.empty()) SetOption(line.Chosen, argument);
  }
  return line;
}

bool WriteRecords(const std::string& path, const std::string& records) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(records.data(), 1, records.size(), file) == records.size();
  return std::fclose(file) == 0 && written;
}

// The listing goes to standard output as the assembly makes it.
class StandardOutput : public OutputSink {
 public:
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
};

}  // namespace

int Main(const Family& family, int argc, char** argv) {
  std::string program(family.ProgramName);
  CommandLine line = ReadCommandLine(argc, argv);
  if (line.Files.empty()) {
    std::printf("Usage: %s file [file ...] [- option ...]\n", program.c_str());
    return 1;
  }
  // Whatever happens next, no stale object file is left to be uploaded.
  std::string object = ObjectPath(line.Files.front());
  RemoveEverySpelling(object);

  std::vector<SourceText> sources(line.Files.size());
  int unreadable = 0;
  for (size_t i = 0; i < line.Files.size(); ++i) {
    if (ReadSource(line.Files[i].c_str(), sources[i])) continue;
    std::printf("%s: can't open %s\n", program.c_str(), line.Files[i].c_str());
    ++unreadable;
  }
  if (unreadable) return std::min(unreadable, 255);

  StandardOutput listing;
  AssemblyResult result = Assemble(family, sources, line.Chosen, &listing);
  std::fwrite(result.Output.data(), 1, result.Output.size(), stdout);
  if (result.Errors == 0 && !WriteRecords(object, result.Records)) {
    std::printf("%s: can't write %s\n", program.c_str(), object.c_str());
    RemoveEverySpelling(object);
    return 1;
  }
  std::fflush(stdout);
  return std::min(result.Errors, 255);
}

}  // namespace crossasm
