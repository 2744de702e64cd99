#include "platform/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

int AttrOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return faDirectory;
  if (S_ISLNK(mode)) return faSymLink;
  if (S_ISREG(mode)) return 0;
  return faDevice;
}

// The listing's own type where the file system gives one, so that no entry needs a stat of its own.
int AttrOf(DIR* dir, const dirent& entry, bool& gone) {
  switch (entry.d_type) {
    case DT_DIR: return faDirectory;
    case DT_REG: return 0;
    case DT_LNK: return faSymLink;
    case DT_UNKNOWN: break;
    default: return faDevice;
  }
  struct stat st;
  if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    gone = true;
    return 0;
  }
  return AttrOfMode(st.st_mode);
}

bool TakesEverything(const std::string& mask) { return mask == "*.*" || mask == "*"; }

}  // namespace

int FindFirst(const std::string& pattern, int attr, TSearchRec& rec) {
  FindClose(rec);
  const std::size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return errno;

  const int excluded = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  const bool everything = TakesEverything(mask);
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    bool gone = false;
    const int entry_attr = AttrOf(dir.get(), *entry, gone);
    if (gone || (entry_attr & excluded) != 0) continue;
    if (!everything && ::fnmatch(mask.c_str(), entry->d_name, 0) != 0) continue;
    rec.found.push_back({entry->d_name, entry_attr});
  }
  // A folder that fails part way is treated like one that cannot be read at all: a half listing would
  // silently skip files.
  if (errno != 0) {
    const int error = errno;
    FindClose(rec);
    return error;
  }
  std::sort(rec.found.begin(), rec.found.end(),
            [](const TSearchRec::Found& a, const TSearchRec::Found& b) { return a.name < b.name; });
  return FindNext(rec);
}

int FindNext(TSearchRec& rec) {
  if (rec.next >= rec.found.size()) return ENOENT;
  TSearchRec::Found& entry = rec.found[rec.next++];
  rec.Name = std::move(entry.name);
  rec.Attr = entry.attr;
  return 0;
}

void FindClose(TSearchRec& rec) {
  rec.found.clear();
  rec.found.shrink_to_fit();
  rec.next = 0;
}

}  // namespace platform
