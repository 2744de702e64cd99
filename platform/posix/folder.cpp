#include "platform/folder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/posix/kernel_file_systems.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Folder Folder::Adopt(UniqueHandle fd, FolderPlace place) {
  Folder folder;
  struct stat st;
  if (!fd.Valid() || sys::fstat(fd.Get(), &st) != 0) {
    folder.error_ = errno;
    return folder;
  }
  // Looked at once, before anything in the folder is: a folder whose file system cannot say what it
  // is might be the kernel's, so it fails as any folder that cannot be opened.
  struct statfs fs;
  if (sys::fstatfs(fd.Get(), &fs) != 0) {
    folder.error_ = errno;
    return folder;
  }
  // Not for this program to open anything in: passed over as a folder that this user may not enter.
  if (HoldsNoFileOfAnyones(fs)) {
    folder.error_ = errno = EPERM;
    return folder;
  }
  place.overlay = fs.f_type == OVERLAYFS_SUPER_MAGIC;
  constexpr decltype(fs.f_type) kSyncedWhole[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, TMPFS_MAGIC};
  place.synced_whole = std::ranges::find(kSyncedWhole, fs.f_type) != std::end(kSyncedWhole);
  folder.place_ = place;
  folder.handle_ = std::move(fd);
  folder.id_ = FileId{st.st_dev, st.st_ino};
  return folder;
}

Folder Folder::Duplicate() const {
  Folder copy;
  copy.handle_ = UniqueFd(sys::dup_cloexec(handle_.Get()));
  if (!copy.handle_.Valid()) {
    copy.error_ = errno;
    return copy;
  }
  copy.id_ = id_;
  copy.place_ = place_;
  return copy;
}

Folder Folder::AtPath(const std::string& path) {
  return Adopt(UniqueFd(sys::openat(AT_FDCWD, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

Folder Folder::Child(const Folder& parent, const std::string& name) {
  return Adopt(UniqueFd(sys::openat(parent.Handle(), name.c_str(), kFolderFlags)));
}

bool PassedOver(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES || error == EPERM;
}

int FolderChain::Start(const std::string& path, std::size_t held) {
  levels_.clear();
  first_held_ = 0;
  // A low limit of open files makes the walk open folders again more often, never fail.
  held_ = std::clamp<std::size_t>(held, 2, kHeldFolders);
  Folder start = Folder::AtPath(path);
  if (!start.Valid()) return start.Error();
  levels_.push_back({std::move(start)});
  return 0;
}

int FolderChain::Enter(const std::string& name) {
  const Folder* current = Current();
  if (current == nullptr) return ENOENT;
  Folder child = Folder::Child(*current, name);
  if (!child.Valid()) return child.Error();
  if (levels_.size() - first_held_ >= held_) levels_[first_held_++].folder.handle_.Reset();
  levels_.push_back({std::move(child)});
  return 0;
}

int FolderChain::Leave() {
  Level below = std::move(levels_.back());
  levels_.pop_back();
  if (levels_.empty()) return 0;
  const std::size_t here = levels_.size() - 1;
  if (here >= first_held_) return 0;
  Level& level = levels_[here];
  first_held_ = here;
  if (below.lost || level.lost) {
    level.lost = true;
    return 0;
  }
  Folder again = Folder::Adopt(UniqueFd(sys::openat(below.folder.Handle(), "..", kFolderFlags)));
  if (again.Valid() && again.Id() == level.folder.Id()) {
    level.folder = std::move(again);
    return 0;
  }
  // Nothing more in it is walked: it may be anywhere now (the files of it made ready still go in,
  // as those the walk had made ready before the move). But the walk cannot come back to the folders
  // above it, which are still in the tree, and leaving out what they hold after it must not end as
  // done.
  level.lost = true;
  return again.Valid() || PassedOver(again.Error()) ? ESTALE : again.Error();
}

const Folder* FolderChain::Current() const {
  if (levels_.empty() || levels_.back().lost) return nullptr;
  return &levels_.back().folder;
}

}  // namespace platform
