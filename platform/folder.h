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
  // the user. Not Valid() when it cannot be opened.
  static Folder AtPath(const std::string& path);
  // The sub-folder `name` of `parent`, never through a link. Not Valid() when it is no folder, or
  // cannot be opened.
  static Folder Child(const Folder& parent, const std::string& name);

  bool Valid() const { return handle_.Valid(); }
  const FileId& Id() const { return id_; }
  // For the backend: the system's handle, and where the folder is for the calls that take a path.
  NativeHandle Handle() const { return handle_.Get(); }
  const FolderPlace& Place() const { return place_; }

 private:
  friend class FolderChain;
  static Folder Adopt(UniqueHandle handle, FolderPlace place = {});

  UniqueHandle handle_;
  FileId id_;
  FolderPlace place_;
};

// The folders from the start of a walk down to the current one. Where the system reaches a folder
// through the one above it, only the innermost kHeldFolders hold a handle, however deep the walk
// goes; a folder further up gives its handle back and, once the walk returns to it, is opened again
// as ".." of the folder below it and taken only if it is still the same folder. Where it reaches a
// folder by path, every level holds its handle, so that no folder on the path can be moved.
class FolderChain {
 public:
  static constexpr std::size_t kHeldFolders = 64;

  // Starts at the folder at `path`. False when it cannot be opened.
  bool Start(const std::string& path);
  // Goes down into the sub-folder `name` of the current folder. False, changing nothing, when it is
  // no folder (a link, for one), or cannot be opened.
  bool Enter(const std::string& name);
  // Goes back up to the folder above the current one.
  void Leave();
  // The current folder; nullptr when the walk came back to it and found it moved meanwhile.
  const Folder* Current() const;

 private:
  struct Level {
    Folder folder;
    bool lost = false;
  };
  std::vector<Level> levels_;
  std::size_t first_held_ = 0;  // the outermost level that holds its descriptor
};

}  // namespace platform
