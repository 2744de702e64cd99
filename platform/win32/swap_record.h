// The record of a swap that moves the old file aside before the new one takes its name: the system's
// replace (ReplaceFileW moves the old file to its backup name, then the new one to the file's) and,
// where the system has no rename over a file in one step, the two renames that do the same. Between
// the two moves no file goes by the name, and a kill there would leave it so. The record beside the
// file says which files are the old and the new one, and under which names, so that the next walk
// finishes or undoes the swap (see FinishSwapRecord in redo_record.h), and no walk takes either for a
// temporary that a kill left (NamedBySwapRecord). Made for this user alone, as a redo record is; it
// takes its name empty, and is whole on the disk there before the swap moves anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/exceptions.h"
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

// Whether `swap` still says what the files are: `old` under the name, `made` under the temporary's.
bool Records(const Swap& swap, const FileStatus& old, const FileStatus& made);

class SwapRecord {
 public:
  // Writes the record of `swap` in `folder`, on the disk and under its name before the swap moves
  // anything; `path` names the file in failures. Failed() says why it was not made: kInUse where
  // another swap of the same file has its record there, kWrite where it cannot be written whole or
  // made durable, kCreate where it cannot be made.
  SwapRecord(const Folder& folder, const Swap& swap, const std::string& path);
  SwapRecord(const SwapRecord&) = delete;
  SwapRecord& operator=(const SwapRecord&) = delete;
  // Removes the record, unless it is kept: the swap is complete and durable, undone, or never began.
  ~SwapRecord();

  const std::optional<Failure>& Failed() const { return failure_; }
  const Swap& Recorded() const { return swap_; }
  // Leaves the record for the next walk: something of the swap is not yet where it is to stay, or
  // not yet durable there.
  void Keep() { kept_ = true; }

 private:
  // Writes the record under the name `name`: nothing when done, the failure otherwise, and
  // `taken` where a file that is no record of this swap's file holds that name or its part's.
  std::optional<Failure> WriteAs(const std::string& name, const std::string& path, bool& taken);

  const Folder& folder_;
  Swap swap_;
  std::string name_;
  UniqueHandle handle_;
  std::optional<Failure> failure_;
  bool kept_ = false;
};

// Whether a swap's record in `folder` names the temporary `name`, as the file it put aside or the new
// one, or may: one that a running swap holds open, which cannot be read, and one that cannot be
// looked at. Such a temporary is that record's to finish, never a leftover of a killed walk.
bool NamedBySwapRecord(const Folder& folder, const std::string& name);

}  // namespace platform
