// The freeware command line: as11 file [file ...] [- option ...]. The listing
// and the messages go to standard output; the S-records to the first source's
// name cut at its first '.', plus ".s19", only when there was no error (every
// other spelling of that name is removed first, so no stale file is uploaded).
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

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

bool ReadSource(const char* path, SourceText& source) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return false;  // opens, but reads as nothing
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  source.Name = path;
  char block[1 << 16];
  while (file.read(block, sizeof block) || file.gcount() > 0) {
    source.Text.append(block, static_cast<size_t>(file.gcount()));
    if (source.Text.size() > kLongestSource) return false;
  }
  return !file.bad();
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
  std::ofstream file(path, std::ios::binary);
  file << records;
  return static_cast<bool>(file.flush());
}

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

  AssemblyResult result = Assemble(family, sources, line.Chosen);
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
