// Test helpers for host files: the shared scratch directory and whole-file
// reads and writes, and a guard under which the host refuses access by
// permission bits even to root (tests often run as root, for whom a mode-000
// file would open), by lowering the calling thread's file-override
// capabilities until the guard ends; and child processes that find a disk
// full or a small or read-only file system at a directory of ours.
#pragma once

#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/scratch.h"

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

// Runs steps in a child process (for process-wide limits and mounts); returns
// its exit status, or -1 when it did not exit normally.
template <typename Steps>
int InChild(Steps steps) {
  pid_t child = fork();
  if (child == 0) _exit(steps());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For a child: writes past bytes in a file fail as on a full disk.
inline void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// The exit code of InSmallTmpfs and InReadOnlyTmpfs when the host gives no private mount namespace.
constexpr int NoPrivateMount = 200;

// Runs body in a child with its own mount namespace, where a 64 KiB tmpfs
// over directory is filled by prepare (and then made read-only when asked);
// returns body's result, NoPrivateMount, or -1 when the child did not exit normally.
template <typename Prepare, typename Body>
int InSmallTmpfs(const std::string& directory, Prepare prepare, Body body, bool readOnly = false) {
  return InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") != 0)
      return NoPrivateMount;
    prepare();
    if (readOnly && mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return NoPrivateMount;
    return body();
  });
}

template <typename Prepare, typename Body>
int InReadOnlyTmpfs(const std::string& directory, Prepare prepare, Body body) {
  return InSmallTmpfs(directory, prepare, body, true);
}
