// The owners of POSIX's handles: a file descriptor, and a folder's listing.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include "platform/posix/sys.h"
#include "platform/unique_owner.h"

namespace platform {

struct FdTraits {
  using Handle = int;
  static int Invalid() { return -1; }
  static bool Valid(int fd) { return fd >= 0; }
  static void Close(int fd) { ::close(fd); }
  // Through the file layer's seam: close can report a deferred write error.
  static int CloseChecked(int fd) { return sys::close(fd); }
};
using UniqueFd = UniqueOwner<FdTraits>;

struct DirTraits {
  using Handle = DIR*;
  static DIR* Invalid() { return nullptr; }
  static bool Valid(DIR* dir) { return dir != nullptr; }
  static void Close(DIR* dir) { ::closedir(dir); }
};
// Closes the listing and the descriptor it was opened on.
using UniqueDir = UniqueOwner<DirTraits>;

}  // namespace platform
