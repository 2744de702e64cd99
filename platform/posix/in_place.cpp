#include "platform/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/exceptions.h"
#include "platform/posix/sys.h"

namespace platform {

// The system refuses a writer, this program too, while a read lease is on the file: the hold goes
// first.
UniqueHandle OpenForWriting(SourceFile& source) {
  const FileRef& file = source.Ref();
  source.CheckUnchanged();
  source.Release();
  UniqueFd fd(sys::openat(file.folder.Handle(), file.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) throw FileCreateError(file.path, errno);
  // A write lease holds every other program's open back until the file is whole again. The system
  // refuses it while another program has the file open, among them a writer that was waiting for
  // the read lease to go: then the file is left to it. Where no lease can be had at all (another
  // user's file, a file system without leases) the file is written all the same.
  if (sys::fcntl(fd.Get(), F_SETLEASE, F_WRLCK) != 0 && errno == EAGAIN) throw FileInUseError(file.path);
  struct stat now;
  if (sys::fstat(fd.Get(), &now) != 0 || !source.Matches(now)) throw FileInUseError(file.path);
  return fd;
}

void GiveBackRoom(NativeHandle file, const SourceFile& source, std::uint64_t reserved) {
  const struct stat& old = source.Status();
  const auto size = static_cast<std::uint64_t>(old.st_size);
  const auto block = static_cast<std::uint64_t>(old.st_blksize > 0 ? old.st_blksize : 4096);
  // Only while the write lease says that nobody else has the file open: a hole or a cut after
  // another program's append would take its bytes. And never room that the file had past its end
  // before, which its owner reserved.
  if (reserved <= size || sys::fcntl(file, F_GETLEASE) != F_WRLCK ||
      static_cast<std::uint64_t>(old.st_blocks) * 512 > (size + block - 1) / block * block) {
    return;
  }
  struct stat now;
  if (sys::fstat(file, &now) != 0 || now.st_size != old.st_size) return;
  // Most file systems free room past the end by a hole there; ext4 takes no hole past the end, and
  // frees it only when the file is cut, even at its own length. Either moves the file's times,
  // which it then gets back; what they take from it besides (set-user bits, capabilities), the
  // write's keeper gives back.
  sys::fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, old.st_size, static_cast<off_t>(reserved - size));
  if (sys::fstat(file, &now) == 0 && now.st_size == old.st_size && now.st_blocks > old.st_blocks) {
    sys::ftruncate(file, old.st_size);
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
  ::futimens(file, times);
}

}  // namespace platform
