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
  // On a local file system that the kernel writes back itself (ext4, XFS, btrfs, tmpfs): one sync of
  // it as a whole makes every file of it durable, journal and disk cache, and a file's close tells
  // nothing that its sync did not, unlike where a file's writes are sent on at its close (FUSE, a
  // network file system).
  bool synced_whole = false;
};

inline constexpr char kPathDelim = '/';
inline constexpr char kPathDelimiters[] = "/";

// The error that says a file is in use by another program: the one a refused lease gives.
inline constexpr int kInUseError = EAGAIN;

// What FindNext yields at the end of a listing.
inline constexpr int kNoMoreEntries = ENOENT;

}  // namespace platform
