#include "platform/folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/sys.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Folder Folder::Adopt(UniqueHandle fd, FolderPlace /*place*/) {
  Folder folder;
  struct stat st;
  if (!fd.Valid() || sys::fstat(fd.Get(), &st) != 0) return folder;
  folder.handle_ = std::move(fd);
  folder.id_ = FileId{st.st_dev, st.st_ino};
  return folder;
}

Folder Folder::AtPath(const std::string& path) {
  return Adopt(UniqueFd(sys::openat(AT_FDCWD, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

Folder Folder::Child(const Folder& parent, const std::string& name) {
  return Adopt(UniqueFd(sys::openat(parent.Handle(), name.c_str(), kFolderFlags)));
}

bool FolderChain::Start(const std::string& path) {
  levels_.clear();
  first_held_ = 0;
  Folder start = Folder::AtPath(path);
  if (!start.Valid()) return false;
  levels_.push_back({std::move(start)});
  return true;
}

bool FolderChain::Enter(const std::string& name) {
  const Folder* current = Current();
  if (current == nullptr) return false;
  Folder child = Folder::Child(*current, name);
  if (!child.Valid()) return false;
  if (levels_.size() - first_held_ >= kHeldFolders) levels_[first_held_++].folder.handle_.Reset();
  levels_.push_back({std::move(child)});
  return true;
}

void FolderChain::Leave() {
  Level below = std::move(levels_.back());
  levels_.pop_back();
  if (levels_.empty()) return;
  const std::size_t here = levels_.size() - 1;
  if (here >= first_held_) return;
  Level& level = levels_[here];
  first_held_ = here;
  if (below.lost || level.lost) {
    level.lost = true;
    return;
  }
  Folder again = Folder::Adopt(UniqueFd(sys::openat(below.folder.Handle(), "..", kFolderFlags)));
  if (again.Valid() && again.Id() == level.folder.Id()) {
    level.folder = std::move(again);
  } else {
    level.lost = true;
  }
}

const Folder* FolderChain::Current() const {
  if (levels_.empty() || levels_.back().lost) return nullptr;
  return &levels_.back().folder;
}

}  // namespace platform
