// The new file beside a file, in the same folder, that takes the file's place once it is complete.
// It removes itself unless it took that place.
#pragma once

#include <string>

#include "platform/folder.h"
#include "platform/temp_names.h"
#include "platform/native.h"

namespace platform {

// Whether a rename over a file in one step, refused with `error`, is refused by the system or the
// file system as such, so that it is done in two steps instead.
bool RenameOverRefused(unsigned long error);

class TempFile {
 public:
  // Makes a new file, never opening one that is there. Not Valid() when it cannot be made; the
  // system's last error then tells why.
  TempFile(const Folder& folder, TempNames& names);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  bool Valid() const { return handle_.Valid(); }
  // Which file this made, so that it is known again by name once it is closed.
  const FileId& Id() const { return id_; }
  NativeHandle Handle() const { return handle_.Get(); }
  const std::wstring& Path() const { return path_; }
  const std::string& Name() const { return name_; }
  void Close() { handle_.Reset(); }
  // Says that the file went elsewhere under another name, or must be kept where it is, so that it is
  // no longer removed here.
  void Gone() { ours_ = false; }

 private:
  bool Create(const Folder& folder, const std::string& name);

  std::string name_;
  std::wstring path_;
  UniqueHandle handle_;
  FileId id_;
  bool ours_ = false;
};

}  // namespace platform
