#include "platform/folder.h"

#include "platform/win32/file_status.h"
#include "platform/win32/wide.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

// Listing, and reading the attributes of what the folder holds. Other programs may read and write
// in it, but not move or remove it while it is held: every path below it stays the path it was.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::wstring WithDelim(std::wstring path) {
  if (!path.ends_with(L'\\')) path += L'\\';
  return path;
}

}  // namespace

Folder Folder::Adopt(UniqueHandle handle, FolderPlace place) {
  Folder folder;
  FileStatus status;
  if (!handle.Valid() || !StatusOf(handle.Get(), status)) {
    folder.error_ = static_cast<int>(::GetLastError());
    return folder;
  }
  if (!IsFolder(status) || IsLink(status)) {
    ::SetLastError(ERROR_DIRECTORY);
    folder.error_ = ERROR_DIRECTORY;
    return folder;
  }
  folder.handle_ = std::move(handle);
  folder.id_ = FileId{status.volume, status.file};
  folder.place_ = std::move(place);
  return folder;
}

Folder Folder::Duplicate() const {
  Folder copy;
  copy.handle_ = UniqueHandle(sys::DuplicateHandle(handle_.Get()));
  if (!copy.handle_.Valid()) {
    copy.error_ = static_cast<int>(::GetLastError());
    return copy;
  }
  copy.id_ = id_;
  copy.place_ = place_;
  return copy;
}

Folder Folder::AtPath(const std::string& path) {
  // The start is taken as the system or the user names it: a link to it is followed, once.
  std::wstring at = WithDelim(LongPath(path));
  UniqueHandle handle(sys::CreateFileW(at.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return Adopt(std::move(handle), FolderPlace{std::move(at)});
}

Folder Folder::Child(const Folder& parent, const std::string& name) {
  const std::wstring at = PathIn(parent, name);
  UniqueHandle handle = OpenPath(at, kFolderAccess, kFolderShare, FILE_FLAG_BACKUP_SEMANTICS);
  return Adopt(std::move(handle), FolderPlace{WithDelim(at)});
}

bool PassedOver(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:       // no folder, or a reparse point
    case ERROR_CANT_ACCESS_FILE:  // a reparse point the system cannot follow
      return true;
    default:
      return false;
  }
}

int FolderChain::Start(const std::string& path, std::size_t /*held*/) {
  levels_.clear();
  Folder start = Folder::AtPath(path);
  if (!start.Valid()) return start.Error();
  levels_.push_back({std::move(start)});
  return 0;
}

int FolderChain::Enter(const std::string& name) {
  // Every level keeps its handle: a path of at most 32,767 characters bounds the depth, and a
  // folder above that gave its handle back could be moved, taking the path with it.
  Folder child = Folder::Child(levels_.back().folder, name);
  if (!child.Valid()) return child.Error();
  levels_.push_back({std::move(child)});
  return 0;
}

int FolderChain::Leave() {
  levels_.pop_back();
  return 0;
}

const Folder* FolderChain::Current() const { return levels_.empty() ? nullptr : &levels_.back().folder; }

}  // namespace platform
