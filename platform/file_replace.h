// Replacing the whole content of a file so that no failure, and no kill at any moment, leaves it
// half-written: the file holds either all of its old bytes or all of its new ones.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct FileId {
  dev_t device;
  ino_t inode;
};

// Who writes, and what must never be re-created: the running program's own executable.
struct Writer {
  uid_t uid;
  gid_t gid;
  std::optional<FileId> own_executable;

  static Writer OfThisProcess();
};

// Gives `path` the content `bytes`. Normally through a new temporary file in the same folder that
// takes the file's place by rename once it is complete, with the file's mode, owner and group. A file
// with more than one hard link, or whose owner or group cannot be given to a new file, is written in
// place after its new length is reserved, so that every name keeps seeing one file.
//
// Raises EFCreateError when the file may not be re-created: a read-only file (no write bit set, or
// one this user may not write, also for root), the running executable, a link, or a folder; or when
// the temporary file cannot be made. Raises EWriteError when the bytes cannot be written whole, for
// example on a full disk. After any failure the file keeps its old content and no temporary is left.
void ReplaceFileContent(const std::string& path, std::string_view bytes, const Writer& writer);

}  // namespace platform
