// The redo record of one write in place on POSIX: written beside the file before its first byte
// changes, and noting how far the copy into the file got.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_read.h"
#include "platform/folder.h"
#include "platform/redo_record.h"
#include "platform/posix/temp_file.h"
#include "platform/posix/unique_fd.h"

namespace platform {

class RedoRecord {
 public:
  // Writes the record for the file that `source` held and `fd` now has open for writing, its room
  // reserved, which is to become `bytes`, before any byte of it changes: as a part, and under its
  // own name only once it is complete. Not Made() when the folder takes no new entry: the file is
  // then written without one.
  // Raises EWriteError when the record cannot be written whole, for example on a full disk,
  // EFOpenError when another write of the same file has a record there already, and EFCreateError
  // when it cannot be made for another reason.
  RedoRecord(const SourceFile& source, int fd, std::string_view bytes);
  RedoRecord(const RedoRecord&) = delete;
  RedoRecord& operator=(const RedoRecord&) = delete;
  // Removes the record unless the copy began: then only the file holding all of it, or a later
  // walk, may.
  ~RedoRecord();

  bool Made() const { return fd_.Valid(); }
  // Writes `bytes` into the file `fd` from its start, noting in the record how far it got.
  bool CopyInto(int fd, std::string_view bytes);
  // Removes the record, once the file holds all of it at its new length.
  void Finished();

 private:
  const Folder& folder_;
  std::string name_;
  UniqueFd fd_;
  bool copying_ = false;
};

}  // namespace platform
