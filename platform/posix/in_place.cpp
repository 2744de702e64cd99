#include "platform/in_place.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/posix/file_attributes.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

// What the kernel takes from a file at its first write: the set-user and set-group bits, and its
// capabilities.
constexpr mode_t kTakenBits = S_ISUID | S_ISGID;

// Whether this process may give a file capabilities: what the system asks of whoever sets them.
bool MaySetCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SETFCAP)].effective & CAP_TO_MASK(CAP_SETFCAP)) != 0;
}

// The noted form: the file's mode as it was, a byte that says whether capabilities follow, and theirs.
struct Noted {
  std::uint32_t mode = 0;
  TakenByAWrite taken;
};

std::string Written(const Noted& noted) {
  std::string bytes(reinterpret_cast<const char*>(&noted.mode), sizeof noted.mode);
  bytes += noted.taken.capabilities ? '\1' : '\0';
  if (noted.taken.capabilities) bytes += *noted.taken.capabilities;
  return bytes;
}

bool Read(std::string_view bytes, Noted& noted) {
  if (bytes.size() < sizeof noted.mode + 1 || static_cast<unsigned char>(bytes[sizeof noted.mode]) > 1) return false;
  std::memcpy(&noted.mode, bytes.data(), sizeof noted.mode);
  if (bytes[sizeof noted.mode] == 1) noted.taken.capabilities = std::string(bytes.substr(sizeof noted.mode + 1));
  return true;
}

}  // namespace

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
  // which it then gets back; what they take from it besides (set-user bits, capabilities) is given
  // back after them, as after a write (GiveBackWhatAWriteTook).
  sys::fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, old.st_size, static_cast<off_t>(reserved - size));
  if (sys::fstat(file, &now) == 0 && now.st_size == old.st_size && now.st_blocks > old.st_blocks) {
    sys::ftruncate(file, old.st_size);
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
  ::futimens(file, times);
}

std::optional<Failure> NoteWhatAWriteTakes(const SourceFile& source, std::string& taken) {
  taken.clear();
  Noted noted;
  noted.mode = source.Status().st_mode & 07777;
  if (!TakenFrom(source.Handle(), noted.taken)) return Failure{FailureKind::kOpen, source.Ref().path, errno};
  if (!noted.taken.capabilities && (noted.mode & kTakenBits) == 0) return std::nullopt;
  taken = Written(noted);
  // Refused before a byte changes, as the way through a new file refuses them: the written file would
  // otherwise be left without them.
  if (const int error = GiveBackRefused(taken); error != 0) return Failure{FailureKind::kCreate, source.Ref().path, error};
  return std::nullopt;
}

int GiveBackRefused(std::string_view taken) {
  Noted noted;
  if (taken.empty()) return 0;
  if (!Read(taken, noted)) return EINVAL;
  return noted.taken.capabilities && !MaySetCapabilities() ? EPERM : 0;
}

int GiveBackWhatAWriteTook(NativeHandle file, std::string_view taken) {
  Noted noted;
  if (taken.empty()) return 0;
  if (!Read(taken, noted)) return EINVAL;
  struct stat now;
  if (sys::fstat(file, &now) != 0) return errno;
  // The bits go back only to a mode as the writes left it: one that was changed since the kill that
  // cut the write is its owner's, and gets no set-user bit from a record.
  const mode_t mode = now.st_mode & 07777;
  if ((mode & ~kTakenBits) == (noted.mode & ~kTakenBits) && mode != noted.mode && sys::fchmod(file, noted.mode) != 0) {
    return errno;
  }
  // Still there where the write never came (it failed before the first byte): not set again.
  TakenByAWrite now_taken;
  if (!noted.taken.capabilities || (TakenFrom(file, now_taken) && now_taken.capabilities == noted.taken.capabilities)) {
    return 0;
  }
  return GiveBack(file, noted.taken) ? 0 : errno;
}

}  // namespace platform
