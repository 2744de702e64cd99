// Replacing the whole content of a file that was read, so that no failure, and no kill at any moment,
// leaves it half-written, and no other program's change to it is lost.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_read.h"
#include "platform/folder.h"
#include "platform/temp_file.h"

namespace platform {

class FileReplacer {
 public:
  // For this process: its user and group, its umask, and its own executable, which is never re-created.
  FileReplacer();

  // The file that must never be re-created; the running executable unless told otherwise.
  void Protect(std::optional<FileId> file) { protected_ = file; }

  // Gives the file that `source` holds the content `bytes`. Normally through a new temporary file in
  // the same folder that takes the file's place by rename once it is complete, with the file's mode,
  // owner, group and extended attributes. A file with more than one hard link, or whose owner or
  // attributes cannot be given to a new file, or in a folder that takes no new entry, is written in
  // place, so that every name keeps seeing one file.
  //
  // Raises EFCreateError when the file may not be re-created: a read-only file (no write bit set, or
  // one this user may not write, also for root) or the protected file; or when the temporary file
  // cannot be made. Raises EWriteError when the bytes cannot be written whole, for example on a full
  // disk, and EFOpenError when another program asked to write the file, or changed or replaced it,
  // since it was read. After a failure the file keeps its old content and no temporary is left,
  // but for a write in place that failed part way: its redo record is left to finish it.
  void Replace(SourceFile& source, std::string_view bytes);

 private:
  // What a folder does to the files made in it; looked at once a folder.
  struct FolderTraits {
    FileId folder;
    bool sets_group = false;  // they take its group rather than this process's
    bool gives_list = false;  // they take an access list from its default one
  };
  const FolderTraits& TraitsOf(const Folder& folder);
  // Returns false, having changed nothing, when the file's owner, group or attributes cannot be given
  // to a new file, or the folder takes no new entry.
  bool WriteThroughTemp(SourceFile& source, std::string_view bytes);

  uid_t uid_;
  gid_t gid_;
  mode_t umask_;
  std::optional<FileId> protected_;
  TempNames names_;
  std::optional<FolderTraits> traits_;
};

}  // namespace platform
