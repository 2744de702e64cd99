/*
 * Wraps each POSIX file call in a function of the same shape that first asks the file layer's seam
 * through file_calls::Ask. When the seam reports an error, the wrapper sets errno to it and
 * returns the call's failure value without making the real call; close is the one exception and
 * closes anyway. Reads and writes may instead be cut to half their size when the seam asks for
 * short I/O. A caller therefore sees exactly what a failing or short system call would give it.
 */
#include "platform/posix/sys.h"

#include <attr/libattr.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_calls.h"

namespace platform::sys {
namespace {

using file_calls::Call;

// Whether the seam fails this call; errno then says how, and the caller returns `failed`.
bool Refused(Call call, const char* name = nullptr, int fd = -1) {
  // An absent name reaches the seam as an empty string, so calls made by descriptor alone still
  // pass it a valid name.
  const file_calls::Outcome outcome = file_calls::Ask(call, name != nullptr ? name : "", fd);
  if (outcome.error == 0) return false;
  errno = outcome.error;
  return true;
}

// How much of `size` a read or write moves: all of it, or less when the seam says so.
std::size_t Moved(Call call, int fd, std::size_t size, bool& refused) {
  // Reads and writes pass no name: only the descriptor tells the seam which file is meant.
  const file_calls::Outcome outcome = file_calls::Ask(call, {}, fd);
  refused = outcome.error != 0;
  if (refused) errno = outcome.error;
  // Short I/O halves the size, so 10 bytes become 5 and the caller's loop must go round again. A
  // size of 0 or 1 is left whole, since halving 1 would give 0, which reads as end of file or no
  // progress.
  return outcome.short_io && size > 1 ? size / 2 : size;
}

}  // namespace

int openat(int dir, const char* name, int flags, mode_t mode) {
  return Refused(Call::kOpen, name) ? -1 : ::openat(dir, name, flags, mode);
}
int fstat(int fd, struct stat* st) { return Refused(Call::kStatus, nullptr, fd) ? -1 : ::fstat(fd, st); }
int fstatat(int dir, const char* name, struct stat* st, int flags) {
  return Refused(Call::kStatus, name) ? -1 : ::fstatat(dir, name, st, flags);
}
int fstatfs(int fd, struct statfs* st) { return Refused(Call::kStatus, nullptr, fd) ? -1 : ::fstatfs(fd, st); }
int statx(int dir, const char* name, int flags, unsigned mask, struct statx* st) {
  return Refused(Call::kStatus, name) ? -1 : ::statx(dir, name, flags, mask, st);
}
DIR* fdopendir(int fd) { return Refused(Call::kList) ? nullptr : ::fdopendir(fd); }
dirent* readdir(DIR* dir) {
  if (Refused(Call::kList)) return nullptr;
  // Cleared only after the seam said yes, so a refusal keeps the seam's errno and the caller can
  // tell that failure from the end of the listing.
  errno = 0;
  return ::readdir(dir);
}
ssize_t read(int fd, void* out, std::size_t size) {
  bool refused = false;
  const std::size_t n = Moved(Call::kRead, fd, size, refused);
  return refused ? -1 : ::read(fd, out, n);
}
ssize_t pread(int fd, void* out, std::size_t size, off_t at) {
  bool refused = false;
  const std::size_t n = Moved(Call::kRead, fd, size, refused);
  return refused ? -1 : ::pread(fd, out, n, at);
}
ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t at) {
  bool refused = false;
  const std::size_t n = Moved(Call::kWrite, fd, size, refused);
  return refused ? -1 : ::pwrite(fd, bytes, n, at);
}
// Asked as an open because it makes a new descriptor.
int dup_cloexec(int fd) { return Refused(Call::kOpen, nullptr, fd) ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int fcntl(int fd, int command, int arg) { return Refused(Call::kLease, nullptr, fd) ? -1 : ::fcntl(fd, command, arg); }
int fcntl_lock(int fd, int command, struct flock* lock) {
  return Refused(Call::kLease, nullptr, fd) ? -1 : ::fcntl(fd, command, lock);
}
int lock_whole(int fd) {
  // The zeroed struct leaves l_start and l_len at 0, which covers from the start to the end of the
  // file, however it grows. F_OFD_SETLK does not wait: it fails at once when another open file
  // description holds a conflicting lock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl_lock(fd, F_OFD_SETLK, &lock);
}
int fallocate(int fd, int mode, off_t at, off_t size) {
  return Refused(Call::kReserve, nullptr, fd) ? -1 : ::fallocate(fd, mode, at, size);
}
int ftruncate(int fd, off_t size) { return Refused(Call::kCut, nullptr, fd) ? -1 : ::ftruncate(fd, size); }
int close(int fd) {
  // The descriptor goes whatever the seam says, as it does when close itself fails.
  const bool refused = Refused(Call::kClose, nullptr, fd);
  // Kept because the real close below can overwrite errno.
  const int error = errno;
  const int result = ::close(fd);
  // When the seam said yes, the real close's result and errno stand as they are.
  if (!refused) return result;
  errno = error;
  return -1;
}
int fsync(int fd) { return Refused(Call::kSync, nullptr, fd) ? -1 : ::fsync(fd); }
int syncfs(int fd) { return Refused(Call::kSync, nullptr, fd) ? -1 : ::syncfs(fd); }
int unlinkat(int dir, const char* name, int flags) {
  return Refused(Call::kRemove, name) ? -1 : ::unlinkat(dir, name, flags);
}
int renameat(int dir, const char* from, int to_dir, const char* to) {
  // The seam is asked by the destination name, not the source, here and in renameat2 and linkat.
  return Refused(Call::kRename, to) ? -1 : ::renameat(dir, from, to_dir, to);
}
int renameat2(int dir, const char* from, int to_dir, const char* to, unsigned flags) {
  return Refused(Call::kRename, to) ? -1 : ::renameat2(dir, from, to_dir, to, flags);
}
int linkat(int dir, const char* from, int to_dir, const char* to, int flags) {
  return Refused(Call::kLink, to) ? -1 : ::linkat(dir, from, to_dir, to, flags);
}
int fchown(int fd, uid_t owner, gid_t group) { return Refused(Call::kOwner, nullptr, fd) ? -1 : ::fchown(fd, owner, group); }
int fchmod(int fd, mode_t mode) { return Refused(Call::kOwner, nullptr, fd) ? -1 : ::fchmod(fd, mode); }
int faccessat(int dir, const char* name, int mode, int flags) {
  return Refused(Call::kAccess, name) ? -1 : ::faccessat(dir, name, mode, flags);
}
// Every extended-attribute call is asked by descriptor under the one attributes kind.
ssize_t flistxattr(int fd, char* names, std::size_t size) {
  return Refused(Call::kAttributes, nullptr, fd) ? -1 : ::flistxattr(fd, names, size);
}
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return Refused(Call::kAttributes, nullptr, fd) ? -1 : ::fgetxattr(fd, name, value, size);
}
int fremovexattr(int fd, const char* name) { return Refused(Call::kAttributes, nullptr, fd) ? -1 : ::fremovexattr(fd, name); }
int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return Refused(Call::kAttributes, nullptr, fd) ? -1 : ::fsetxattr(fd, name, value, size, flags);
}
int attr_copy_fd(const char* from_name, int from, const char* to_name, int to,
                 int (*check)(const char*, struct error_context*), struct error_context* context) {
  // Only the destination descriptor `to` is put to the seam.
  return Refused(Call::kAttributes, nullptr, to) ? -1 : ::attr_copy_fd(from_name, from, to_name, to, check, context);
}

}  // namespace platform::sys
