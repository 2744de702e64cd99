#include "platform/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/own_listing.h"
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
  UniqueDir dir;
  if (const int error = OpenOwnListing(folder, dir); error != 0) return error;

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
    AddFound(rec, entry->d_name, entry_attr, attr);
  }
  return EndListing(rec, error);
}

}  // namespace platform
