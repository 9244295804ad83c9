// Test helpers for host files: the shared scratch directory and whole-file
// reads and writes, and a guard under which the host refuses access by
// permission bits even to root (tests often run as root, for whom a mode-000
// file would open), by lowering the calling thread's file-override
// capabilities until the guard ends.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
