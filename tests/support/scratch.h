// What every test folder needs around host files: a fresh directory under
// TMPDIR that is removed with everything in it (permissions restored first, so
// a test that locked a file out still leaves nothing behind), whole-file reads
// and writes, a file read as lines, and a guard that makes a directory the
// current one while it lives. Header-only so each per-folder test program
// just includes it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

struct ScratchDir {
  std::filesystem::path Path;

  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory under " + pattern);
    Path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(Path, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(Path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return Path / name; }
};

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a file, each ended by a newline (an unended tail is left out).
inline std::vector<std::string> ReadHostLines(const std::filesystem::path& path) {
  std::string text = ReadHostFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// While alive, directory is the current directory (the program mounts it as C:).
class InsideDirectory {
 public:
  explicit InsideDirectory(const std::filesystem::path& directory) : Previous(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InsideDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(Previous, ignored);
  }
  InsideDirectory(const InsideDirectory&) = delete;
  InsideDirectory& operator=(const InsideDirectory&) = delete;

 private:
  std::filesystem::path Previous;
};
