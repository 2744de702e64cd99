#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_state.h"
#include "platform/posix/kernel_file_systems.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

// The status of `name` in `dir`, or of `dir` itself for an empty name, as its file system has it now,
// without following a link. One that keeps a copy of it (FUSE, a network file system) is asked anew:
// its copy lags a write made through another of the file's names, which such a file system may keep
// as a file of its own, and a look against it would take this program's own last write for another
// program's. Elsewhere this is what fstat or fstatat gives.
// Where statx is not there (an old kernel, or a sandbox whose filter predates it and refuses it),
// this is -1 with errno ENOSYS, and fstat's status is as good as it gets; the C library's stand-in
// for the missing call refuses the flag that asks anew.
int FreshStatus(int dir, const char* name, struct stat& status) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC | (*name == '\0' ? AT_EMPTY_PATH : 0);
  if (sys::statx(dir, name, flags, STATX_BASIC_STATS, &sx) != 0) {
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL) errno = ENOSYS;
    return -1;
  }
  status = {};
  status.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  status.st_ino = sx.stx_ino;
  status.st_mode = sx.stx_mode;
  status.st_nlink = sx.stx_nlink;
  status.st_uid = sx.stx_uid;
  status.st_gid = sx.stx_gid;
  status.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  status.st_size = static_cast<off_t>(sx.stx_size);
  status.st_blksize = sx.stx_blksize;
  status.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  status.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  status.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  status.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  return 0;
}

// The open file's status, as FreshStatus gives it where it can and fstat elsewhere.
int FreshStatus(int fd, struct stat& status) {
  if (FreshStatus(fd, "", status) == 0) return 0;
  return errno == ENOSYS ? sys::fstat(fd, &status) : -1;
}

// What the listing passes over as a device: a pipe, a socket or a device, whose driver an open calls.
bool IsDevice(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// Opens the file for reading and looks at it; raises as SourceFile's constructor does.
UniqueFd OpenToRead(const FileRef& file, struct stat& status) {
  UniqueFd fd(sys::openat(file.folder.Handle(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) throw FileOpenError(file.path, errno);
  if (FreshStatus(fd.Get(), status) != 0) throw FileOpenError(file.path, errno);
  if (S_ISDIR(status.st_mode)) throw FileOpenError(file.path, EISDIR);
  // A pipe, socket or device has no end to read to; this is what opening a socket says, too.
  if (!S_ISREG(status.st_mode)) throw FileOpenError(file.path, ENXIO);
  return fd;
}

// An overlay shows a file of its lower layer until the first open for writing copies it up into
// the upper one, with a new change time and, where the file has several links, a new inode and
// fewer links: the looks before the write would take this program's own open for another
// program's change. So a file there is copied up before it is written, and what is read and looked
// at later is the file that will be written; the folder tells whether it is on one. Only a file
// that is to be written is copied up: one that is not text stays in its layer as it was. A file
// that nobody may write is refused later, also for root, and stays where it is.
bool MayLieBelow(const FileRef& file, const struct stat& status) {
  return (status.st_mode & 0222) != 0 && file.folder.Place().overlay;
}

// Opening it for writing is what copies it up, and does nothing to a file that is up already.
// Where the open fails, the file is left where it is, and the looks stop the write as before.
// Returns whether the file was opened for writing.
bool CopyUp(const FileRef& file) {
  const UniqueFd writer(sys::openat(file.folder.Handle(), file.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return writer.Valid();
}

}  // namespace

// Both times to the nanosecond: a write within the same second as the read shows in them.
FileState StateOf(const FileStatus& status) {
  return {{status.st_dev, status.st_ino},
          static_cast<std::uint64_t>(status.st_size),
          status.st_nlink,
          {status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec}};
}

std::optional<SourceFile> SourceFile::Open(const FileRef& file) {
  // The listing tells what the folder's entry was, not what a mount on the name put over it: the
  // name is looked at first, which calls no driver.
  struct stat looked;
  if (sys::fstatat(file.folder.Handle(), file.name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
    throw FileOpenError(file.path, errno);
  }
  if (IsDevice(looked.st_mode)) return std::nullopt;
  // A file on the folder's own file system is on one that holds files of anyone's. One on another
  // is a file mounted onto the name, and may be the kernel's: its file system is asked through a
  // handle that opens nothing, and that handle's file is the one that has to be opened then. (A
  // link or a folder put there since the listing fails at the open, as a changed entry does.)
  if (S_ISREG(looked.st_mode) && looked.st_dev != file.folder.Id().volume) {
    const UniqueFd place(sys::openat(file.folder.Handle(), file.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statfs fs;
    if (!place.Valid() || sys::fstat(place.Get(), &looked) != 0 || sys::fstatfs(place.Get(), &fs) != 0) {
      throw FileOpenError(file.path, errno);
    }
    if (!S_ISREG(looked.st_mode) || IsTheKernelsFile(fs)) return std::nullopt;
  }
  return SourceFile(file, looked);
}

SourceFile::SourceFile(const FileRef& file, const FileStatus& looked) : SourceFile(file) {
  if (status_.st_dev != looked.st_dev || status_.st_ino != looked.st_ino) throw FileInUseError(ref_.path);
}

SourceFile::SourceFile(const FileRef& file) : ref_(file) {
  handle_ = OpenToRead(ref_, status_);
  // A lease now would be broken by this program's own open that copies the file up.
  lower_ = MayLieBelow(ref_, status_);
  if (!lower_) Hold();
}

bool SourceFile::BringUp() {
  if (!std::exchange(lower_, false)) return false;
  bool again = false;
  struct stat now;
  // A copy-up shows in the status of the file that was read; a file that was up already is the
  // one that was read, and needs no second read.
  if (CopyUp(ref_) && (sys::fstat(handle_.Get(), &now) != 0 || !Matches(now))) {
    handle_ = OpenToRead(ref_, status_);
    again = true;
  }
  Hold();
  return again;
}

void SourceFile::Hold() {
  // A read lease: the system grants it only while nobody has the file open for writing, and tells
  // when somebody asks to, holding that program's open back until the lease is let go. It is had on
  // one's own files and with the right to lease; elsewhere CheckUnchanged looks at the file alone.
  if (sys::fcntl(handle_.Get(), F_SETLEASE, F_RDLCK) == 0) {
    held_ = true;
  } else if (errno == EAGAIN) {
    throw FileInUseError(ref_.path);
  }
}

void SourceFile::CheckUnchanged() const {
  // The status tells of what a lease does not see (a new mode or owner, a new name), and the name is
  // looked up since a rename over it breaks no lease. One fresh look at the name tells both: once it
  // shows the file that was read, its state is that file's. (A lease that a writer broke meanwhile
  // is not asked after here: the swap asks after it once it is made, which it must, since a writer
  // may come between this look and the swap; a write in place takes a write lease, which the system
  // refuses while a writer that waited on this one has the file open.)
  struct stat named;
  bool same = false;
  if (FreshStatus(ref_.folder.Handle(), ref_.name.c_str(), named) == 0) {
    same = Matches(named);
  } else if (errno == ENOSYS) {
    // Without statx the name's status may be a copy that lags, so the state is the descriptor's.
    struct stat now;
    same = sys::fstat(handle_.Get(), &now) == 0 && Matches(now) &&
           sys::fstatat(ref_.folder.Handle(), ref_.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && IsTheFile(named);
  }
  if (!same) throw FileInUseError(ref_.path);
}

bool SourceFile::StillHeld() const {
  // A lease that is being broken shows as let go, while the writer that broke it waits for it.
  return !held_ || sys::fcntl(handle_.Get(), F_GETLEASE) == F_RDLCK;
}

}  // namespace platform
