#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/record_part.h"
#include "platform/redo_record.h"
#include "platform/posix/sys.h"
#include "platform/posix/own_listing.h"
#include "platform/posix/unique_fd.h"

namespace platform {
namespace {

// Readable by its owner alone, and by nobody writable through its name: a mode that no editor or
// tool gives the files it makes, while the descriptor that made the file still writes it.
constexpr mode_t kSealed = 0400;

}  // namespace

bool WriteAll(NativeHandle file, std::string_view bytes, std::uint64_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = sys::pwrite(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAt(NativeHandle file, char* out, std::size_t size, std::uint64_t at) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = sys::pread(file, out + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadSomeAt(NativeHandle file, char* out, std::size_t size, std::uint64_t at, std::size_t& got) {
  for (;;) {
    const ssize_t n = sys::pread(file, out, size, static_cast<off_t>(at));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool ReadOnce(NativeHandle file, char* out, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = sys::read(file, out, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

bool ReserveSpace(NativeHandle file, std::uint64_t size) {
  if (size == 0 || sys::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

bool CutAt(NativeHandle file, std::uint64_t size) { return sys::ftruncate(file, static_cast<off_t>(size)) == 0; }

bool CloseChecked(UniqueHandle& file) { return file.Close() == 0; }  // close reports a deferred write error

bool SyncFile(NativeHandle file) { return sys::fsync(file) == 0; }

// A file's own sync need not take its name along: only the folder's does.
bool SyncName(const Folder& folder, NativeHandle /*file*/) { return sys::fsync(folder.Handle()) == 0; }

bool ShapeOf(NativeHandle file, FileShape& shape) {
  struct stat st;
  if (sys::fstat(file, &st) != 0) return false;
  shape.id = FileId{st.st_dev, st.st_ino};
  shape.size = static_cast<std::uint64_t>(st.st_size);
  shape.change_sec = st.st_ctim.tv_sec;
  shape.change_nsec = st.st_ctim.tv_nsec;
  shape.regular = S_ISREG(st.st_mode);
  shape.writable = (st.st_mode & 0222) != 0;
  shape.links = st.st_nlink;
  shape.ours_alone = st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  shape.sealed = (st.st_mode & 07777) == kSealed;
  struct statx sx {};
  if (sys::statx(file, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    shape.birth_sec = sx.stx_btime.tv_sec;
    shape.birth_nsec = sx.stx_btime.tv_nsec;
  }
  return true;
}

UniqueHandle CreateNewFile(const Folder& folder, const std::string& name) {
  UniqueHandle made(sys::openat(folder.Handle(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSealed));
  // Held as a temporary is, for as long as its write runs: another walk then leaves it be.
  if (made.Valid()) sys::lock_whole(made.Get());
  return made;
}

bool Unseal(NativeHandle file) { return sys::fchmod(file, 0600) == 0; }

UniqueHandle OpenInFolder(const Folder& folder, const std::string& name, bool for_writing) {
  return UniqueHandle(sys::openat(folder.Handle(), name.c_str(),
                               (for_writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

void RemoveFromFolder(const Folder& folder, const std::string& name) { sys::unlinkat(folder.Handle(), name.c_str(), 0); }

bool RenameNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
  const int at = folder.Handle();
  if (sys::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without the flag: a new link refuses a taken name just the same.
  if (sys::linkat(at, from.c_str(), at, to.c_str(), 0) != 0) return false;
  sys::unlinkat(at, from.c_str(), 0);
  return true;
}

bool HeldByAWrite(NativeHandle file) {
  // An open file description's lock goes with the last descriptor of it, so a killed writer holds
  // none: the lock this program's writes take on their temporaries (temp_file.cpp).
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (sys::fcntl_lock(file, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

bool PartHeldByAWrite(NativeHandle part) { return HeldByAWrite(part); }

void RemoveLeftTemporary(const Folder& folder, const std::string& name) {
  const UniqueHandle temp = OpenInFolder(folder, name, false);
  FileShape shape;
  // An empty one may be a running write's that has not yet taken its lock: it is left, and costs
  // nothing.
  if (!temp.Valid() || !ShapeOf(temp.Get(), shape) || !TrustedRecord(shape) || shape.size == 0 || HeldByAWrite(temp.Get())) {
    return;
  }
  RemoveFromFolder(folder, name);
}

int NameOf(const Folder& folder, const FileId& id, const std::string& besides, std::string& name) {
  name.clear();
  UniqueDir dir;
  if (const int error = OpenOwnListing(folder, dir); error != 0) return error;
  // The listing gives the numbers of the folder's own file system, never of a file mounted on a
  // name of its own, which is known only by what the name leads to.
  const bool listed = id.volume == folder.Id().volume;
  std::vector<std::string> others;
  while (const dirent* entry = sys::readdir(dir.Get())) {
    if (besides == entry->d_name) continue;
    if (listed && entry->d_ino == id.file) {
      name = entry->d_name;
      return 0;
    }
    if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) others.emplace_back(entry->d_name);
  }
  if (errno != 0) return errno;  // the listing broke off: the rest of it was never seen
  for (const std::string& other : others) {
    struct stat st;
    if (sys::fstatat(folder.Handle(), other.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      return errno;
    }
    if (FileId{st.st_dev, st.st_ino} == id) {
      name = other;
      return 0;
    }
  }
  return 0;
}

bool IsTaken(int error) { return error == EEXIST; }
bool IsGone(int error) { return error == ENOENT || error == ELOOP; }
bool TakesNoEntry(int error) { return error == EACCES || error == EPERM; }
bool IsOutOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }
int AccessDenied() { return EACCES; }

}  // namespace platform
