// The record of a swap by two renames, where the system has no rename over a file in one step:
// between the old file's rename aside and the new one's rename under its name, no file goes by the
// name, and a kill there would leave it so. The record beside the file says which files are the old
// and the new one, and under which names, so that the next walk finishes the swap (see
// FinishSwapRecord in redo_record.h). Made as a redo record is: for this user alone, whole before it
// takes its name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// A file that a swap renames: its number on its volume, and when it was made, so that a new file
// that got the number of a removed one is not taken for it.
struct SwappedFile {
  FileId id;
  std::int64_t created = 0;
  friend bool operator==(const SwappedFile&, const SwappedFile&) = default;
};
SwappedFile SwappedFileOf(const FileStatus& status);

// What a swap renames: the file under the name `file` in the folder, `old_file`, goes aside to
// `aside`, then the new file `new_file` goes from `temp` to `file`.
struct Swap {
  std::string file, aside, temp;
  SwappedFile old_file, new_file;
  // The new file as it was complete: one that was written since is no longer only this program's.
  std::uint64_t new_size = 0;
  std::int64_t new_changed = 0;
};

class SwapRecord {
 public:
  // Writes the record of `swap` in `folder`, before its first rename; `path` names the file in
  // failure texts. Raises EFOpenError when another swap of the same file has its record there,
  // EWriteError when the record cannot be written whole, and EFCreateError when it cannot be made.
  SwapRecord(const Folder& folder, const Swap& swap, const std::string& path);
  SwapRecord(const SwapRecord&) = delete;
  SwapRecord& operator=(const SwapRecord&) = delete;
  // Removes the record: the swap is complete, undone, or never began.
  ~SwapRecord();

  // Leaves the record for the next walk, for a swap that is complete but for the old file's removal.
  void Keep() { kept_ = true; }

 private:
  const Folder& folder_;
  std::string name_;
  UniqueHandle handle_;
  bool kept_ = false;
};

}  // namespace platform
