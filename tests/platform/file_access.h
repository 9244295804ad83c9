// Test helpers for host files: a temporary directory that is removed with
// everything in it, whole-file reads and writes, and a guard under which the
// host refuses access by permission bits even to root (tests often run as
// root, for whom a mode-000 file would open), by lowering the calling
// thread's file-override capabilities until the guard ends.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct TempDirectory {
  std::filesystem::path Path;
  TempDirectory() {
    char pattern[] = "/tmp/korvanel-test-XXXXXX";
    Path = mkdtemp(pattern);
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(Path, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(Path, ignored);
  }
  std::string operator/(const std::string& name) const { return (Path / name).string(); }
};

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// While alive, permission bits bind the calling thread even when it is root.
class PermissionBitsBind {
 public:
  PermissionBitsBind() {
    if (syscall(SYS_capget, &Header, Saved) != 0) return;
    __user_cap_data_struct lowered[2] = {Saved[0], Saved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    Lowered = syscall(SYS_capset, &Header, lowered) == 0;
  }
  ~PermissionBitsBind() {
    if (Lowered) syscall(SYS_capset, &Header, Saved);
  }
  PermissionBitsBind(const PermissionBitsBind&) = delete;
  PermissionBitsBind& operator=(const PermissionBitsBind&) = delete;

 private:
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Saved[2]{};
  bool Lowered = false;
};
