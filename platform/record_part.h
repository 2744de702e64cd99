// What every record that this program leaves beside a file is made and believed by: it is written
// whole, for this user alone, under a part's name, and takes its own name only once it is complete;
// and a file under a record's name is believed only when this user wrote it and nobody else could.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// Whether this walk's user can be sure that it wrote the record or part that `shape` shows, and
// that nobody else wrote into it since: a file of one name only, its own, that no other user may
// write. Anybody who may add names to the folder can make a file under a record's name, but not one
// that is this user's; and only such a record may say what becomes of a file.
bool TrustedRecord(const FileShape& shape);

// Whether the part `name` in `folder` is one of this program's that a kill left: this user's alone,
// held by no write that still runs, and begun with `magic`, as a record of its kind begins, or still
// empty, as a kill right after it was made leaves it.
bool PartOfOurs(const Folder& folder, const std::string& name, std::string_view magic);

// A record while it is written: removed again unless it took its own name.
class RecordPart {
 public:
  // Makes the part `name` in `folder`; a part of ours that a kill left there, one that begins with
  // `magic`, is removed first.
  RecordPart(const Folder& folder, std::string name, std::string_view magic);
  RecordPart(const RecordPart&) = delete;
  RecordPart& operator=(const RecordPart&) = delete;
  ~RecordPart();

  NativeHandle Get() const { return handle_.Get(); }
  bool Valid() const { return handle_.Valid(); }
  // Why the part could not be made: the code of its own failure, whatever ran since.
  int Error() const { return error_; }
  // Renames the complete part to `name`, then hands over its handle; invalid when the rename failed.
  UniqueHandle RenameTo(const std::string& name);

 private:
  void Create();

  const Folder& folder_;
  std::string name_;
  UniqueHandle handle_;
  int error_ = 0;
};

}  // namespace platform
