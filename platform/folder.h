// Folders held open by descriptor. Every file and sub-folder is reached relative to the folder it was
// listed in, never through a link: a folder that is moved, or swapped for a link, after it was listed
// cannot lead anything out of the tree it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/native.h"

namespace platform {

// Which file a name stands for: names come and go, this stays while the file exists.
// The volume (a device number, or a volume's serial number) and the file's number on it.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

class Folder {
 public:
  Folder() = default;
  // The folder at `path`, links in it followed as anywhere else: the path comes from the system or
  // the user. Not Valid() when it cannot be opened; Error() then says why.
  static Folder AtPath(const std::string& path);
  // The sub-folder `name` of `parent`, never through a link. Not Valid() when it is no folder, or
  // cannot be opened; Error() then says why.
  static Folder Child(const Folder& parent, const std::string& name);
  // Either is also not Valid() for a folder of a file system where the kernel shows its own settings
  // and state as files, which holds no file of anyone's: Error() then says that it may not be
  // opened, which a walk passes over, and nothing in it has been opened.

  bool Valid() const { return handle_.Valid(); }
  // The system's error code that kept the folder from being opened; 0 for a valid one.
  int Error() const { return error_; }
  const FileId& Id() const { return id_; }
  // A second hold on the same folder, that lasts as long as it does, wherever the walk goes meanwhile.
  // Not Valid() when the system gives no second handle; Error() then says why.
  Folder Duplicate() const;
  // For the backend: the system's handle, and where the folder is for the calls that take a path.
  NativeHandle Handle() const { return handle_.Get(); }
  const FolderPlace& Place() const { return place_; }

 private:
  friend class FolderChain;
  static Folder Adopt(UniqueHandle handle, FolderPlace place = {});

  UniqueHandle handle_;
  FileId id_;
  FolderPlace place_;
  int error_ = 0;
};

// Whether a folder that failed to open or to list with `error` is one that a walk passes over, as
// one that is not there: it vanished, it is no folder (a link among them), or this user may not
// read or enter it. Any other failure (the disk's, the system's resources) must stop the walk, or
// the folder's files would be left out in silence.
bool PassedOver(int error);

// The folders from the start of a walk down to the current one. Where the system reaches a folder
// through the one above it, only the innermost kHeldFolders hold a handle, however deep the walk
// goes, and fewer where the system lets the process hold few handles; a folder further up gives its handle back and, once the walk returns to it, is opened again
// as ".." of the folder below it and taken only if it is still the same folder. Where it reaches a
// folder by path, every level holds its handle, so that no folder on the path can be moved.
class FolderChain {
 public:
  static constexpr std::size_t kHeldFolders = 64;

  // Starts at the folder at `path`, holding at most `held` folders at once where it reaches a folder
  // through the one above it (DescriptorBudget). Yields 0, or the system's error code when it cannot
  // be opened.
  int Start(const std::string& path, std::size_t held = kHeldFolders);
  // Goes down into the sub-folder `name` of the current folder. Yields 0, or, changing nothing, the
  // system's error code when it is no folder (a link, for one) or cannot be opened.
  int Enter(const std::string& name);
  // Goes back up to the folder above the current one. Yields 0, or the system's error code when it
  // could not be opened again; where the folder below was moved out from under it (its ".." another
  // folder now) or removed, a stale folder's code (Current() then says so), which no walk passes over.
  int Leave();
  // The current folder; nullptr when the walk came back to it and found it moved meanwhile.
  const Folder* Current() const;

 private:
  struct Level {
    Folder folder;
    bool lost = false;
  };
  std::vector<Level> levels_;
  std::size_t first_held_ = 0;  // the outermost level that holds its descriptor
  std::size_t held_ = kHeldFolders;  // how many levels may hold one at once, decided at the start
};

}  // namespace platform
