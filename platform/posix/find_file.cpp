#include "platform/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/own_names.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

int AttrOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return faDirectory;
  if (S_ISLNK(mode)) return faSymLink;
  if (S_ISREG(mode)) return 0;
  return faDevice;
}

// The listing's own type where the file system gives one, so that no entry needs a stat of its own.
// Yields -1 for an entry that is gone, or an errno value below it for one that cannot be looked at.
int AttrOf(int folder_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR: return faDirectory;
    case DT_REG: return 0;
    case DT_LNK: return faSymLink;
    case DT_UNKNOWN: break;
    default: return faDevice;
  }
  struct stat st;
  if (sys::fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? -1 : -1 - errno;
  return AttrOfMode(st.st_mode);
}

}  // namespace

int FindFirst(const Folder& folder, int attr, TSearchRec& rec) {
  FindClose(rec);
  // An enumeration of its own, so that the folder's descriptor keeps serving the files in it. Opening
  // "." needs the right to enter the folder, which listing it does not: a folder that may be listed
  // but not entered holds files that could not be opened, so it counts as one that cannot be read.
  const int fd = sys::openat(folder.Handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const UniqueDir dir(sys::fdopendir(fd));
  if (!dir.Valid()) {
    const int error = errno;
    sys::close(fd);
    return error;
  }

  const int excluded = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  int error = 0;
  for (;;) {
    errno = 0;  // readdir tells its end from its failure only by errno
    const dirent* entry = sys::readdir(dir.Get());
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const int entry_attr = AttrOf(folder.Handle(), *entry);
    if (entry_attr == -1) continue;
    if (entry_attr < -1) {
      error = -1 - entry_attr;
      break;
    }
    int kind = entry_attr;
    if (entry_attr == 0) {
      switch (OwnNameOf(entry->d_name)) {
        case OwnName::kNone: break;
        case OwnName::kRecord: kind = faRedoRecord; break;
        case OwnName::kTemporary: kind = faTemporary; break;
        // The user's to take back, as its failure said: no walk rewrites or clears it away.
        case OwnName::kKeptCopy: continue;
      }
    }
    if ((kind & excluded) == 0) rec.found.push_back({entry->d_name, kind});
  }
  if (error != 0) {
    FindClose(rec);
    return error;
  }
  std::sort(rec.found.begin(), rec.found.end(),
            [](const TSearchRec::Found& a, const TSearchRec::Found& b) { return a.name < b.name; });
  return FindNext(rec);
}

}  // namespace platform
