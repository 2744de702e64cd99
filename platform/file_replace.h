// Replacing the whole content of a file so that no failure, and no kill at any moment, leaves it
// half-written: the file holds either all of its old bytes or all of its new ones.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct FileId {
  dev_t device;
  ino_t inode;
};

class FileReplacer {
 public:
  // For this process: its user and group, its umask, and its own executable, which is never re-created.
  FileReplacer();

  // The file that must never be re-created; the running executable unless told otherwise.
  void Protect(std::optional<FileId> file) { protected_ = file; }

  // Gives `path` the content `bytes`. Normally through a new temporary file in the same folder that
  // takes the file's place by rename once it is complete, with the file's mode, owner and group. A
  // file with more than one hard link, or whose owner or group cannot be given to a new file, is
  // written in place after its new length is reserved, so that every name keeps seeing one file.
  //
  // Raises EFCreateError when the file may not be re-created: a read-only file (no write bit set, or
  // one this user may not write, also for root), the protected file, a link, or a folder; or when the
  // temporary file cannot be made. Raises EWriteError when the bytes cannot be written whole, for
  // example on a full disk. After any failure the file keeps its old content and no temporary is left.
  //
  // `known` is the file's status when the caller has it already from the file it read: the file whose
  // mode and owner the new content keeps.
  void Replace(const std::string& path, std::string_view bytes, const struct stat* known = nullptr);

 private:
  bool WriteThroughTemp(const std::string& path, std::string_view bytes, const struct stat* old);
  // Whether files made in `folder` take its group rather than this process's; asked once a folder.
  bool FolderSetsGroup(const std::string& folder);

  pid_t pid_;
  uid_t uid_;
  gid_t gid_;
  mode_t umask_;
  std::optional<FileId> protected_;
  std::uint64_t temp_serial_;
  std::string group_folder_;
  bool group_folder_sets_group_ = false;
};

}  // namespace platform
