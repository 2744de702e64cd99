// POSIX's types for the interface headers: descriptors, struct stat, and '/'.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/unique_fd.h"

namespace platform {

using NativeHandle = int;
using UniqueHandle = UniqueFd;

// A file's status, as fstat gives it.
using FileStatus = struct stat;
inline std::uint64_t SizeOf(const FileStatus& status) { return static_cast<std::uint64_t>(status.st_size); }

// A folder is reached through its descriptor alone; what the backend keeps of it besides is what
// every file in it needs to know, looked at once a folder.
struct FolderPlace {
  bool overlay = false;  // on an overlay file system, whose files are copied up when first written
  // Its files' close tells nothing that their sync did not: a local file system that the kernel writes
  // back itself, unlike one that sends a file's writes on at its close (FUSE, a network file system).
  bool close_tells_nothing = false;
};

inline constexpr char kPathDelim = '/';
inline constexpr char kPathDelimiters[] = "/";

// The error that says a file is in use by another program: the one a refused lease gives.
inline constexpr int kInUseError = EAGAIN;

// What FindNext yields at the end of a listing.
inline constexpr int kNoMoreEntries = ENOENT;

}  // namespace platform
