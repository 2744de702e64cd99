#include "platform/posix/file_attributes.h"

#include <attr/libattr.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_calls.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultList[] = "system.posix_acl_default";  // a folder's, never a file's
constexpr char kCapabilities[] = "security.capability";
constexpr std::size_t kLargestValue = 65536;  // the system's own bound for an attribute's value

// Which attributes go over: all but those the system's own list says no file tool copies (those kept
// by the kernel alone), and the access lists too, which that list leaves to a copy of the mode bits
// that this program does not make.
int CarriedOver(const char* name, struct error_context* context) {
  if (std::strcmp(name, kDefaultList) == 0 || std::strcmp(name, kCapabilities) == 0) return 0;
  return attr_copy_action(name, context) == ATTR_ACTION_SKIP ? 0 : 1;
}

// The flags a user sets, and those a file system of its own adds to them (no copy on write, data
// through the journal, no compression, direct access), but never the two that keep a file from
// being written: the file must take its text after it takes its flags, since some of them, such as
// no copy on write, only an empty file takes.
constexpr unsigned kCarriedFlags =
    (FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_JOURNAL_DATA_FL | FS_NOCOMP_FL | FS_DAX_FL) & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);

// The flags' one call, asked of the file layer's seam as the attributes' calls are.
int FlagsCall(int fd, unsigned long request, int* flags) {
  const file_calls::Outcome outcome = file_calls::Ask(file_calls::Call::kAttributes, {}, fd);
  if (outcome.error != 0) {
    errno = outcome.error;
    return -1;
  }
  return ::ioctl(fd, request, flags);
}

// What a file system without flags at all answers the flags' call.
bool KeepsNoFlags(int error) { return error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

}  // namespace

std::optional<unsigned> CarriedFlags(int fd) {
  int flags = 0;
  if (FlagsCall(fd, FS_IOC_GETFLAGS, &flags) == 0) return static_cast<unsigned>(flags) & kCarriedFlags;
  if (KeepsNoFlags(errno)) return 0u;
  return std::nullopt;
}

bool GiveFlags(int to, unsigned flags) {
  int now = 0;
  if (FlagsCall(to, FS_IOC_GETFLAGS, &now) != 0) {
    return flags == 0 && KeepsNoFlags(errno);
  }
  int wanted = static_cast<int>((static_cast<unsigned>(now) & ~kCarriedFlags) | flags);
  if (wanted == now) return true;
  if (FlagsCall(to, FS_IOC_SETFLAGS, &wanted) != 0) return false;
  // A file system may take the call and drop a flag it does not keep: the file would lose it.
  int given = 0;
  return FlagsCall(to, FS_IOC_GETFLAGS, &given) == 0 &&
         (static_cast<unsigned>(given) & kCarriedFlags) == flags;
}

bool FolderGivesAccessList(int folder_fd) { return sys::fgetxattr(folder_fd, kDefaultList, nullptr, 0) > 0; }

bool CarryAttributes(int from, int to, bool folder_gives_list, TakenByAWrite& taken) {
  // The list the new file got from its folder is not the old file's.
  if (folder_gives_list && sys::fremovexattr(to, kAccessList) != 0 && errno != ENODATA) return false;
  const ssize_t names = sys::flistxattr(from, nullptr, 0);
  if (names == 0 || (names < 0 && (errno == ENOTSUP || errno == ENOSYS))) return true;
  if (names < 0 || !TakenFrom(from, taken)) return false;
  return sys::attr_copy_fd(nullptr, from, nullptr, to, CarriedOver, nullptr) == 0;
}

bool TakenFrom(int fd, TakenByAWrite& taken) {
  taken.capabilities.reset();
  for (std::string value(64, '\0');;) {
    const ssize_t size = sys::fgetxattr(fd, kCapabilities, value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      taken.capabilities = std::move(value);
      return true;
    }
    if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS) return true;
    if (errno != ERANGE || value.size() > kLargestValue) return false;
    value.resize(value.size() * 2);
  }
}

bool GiveBack(int fd, const TakenByAWrite& taken) {
  return !taken.capabilities ||
         sys::fsetxattr(fd, kCapabilities, taken.capabilities->data(), taken.capabilities->size(), 0) == 0;
}

}  // namespace platform
