#include "platform/posix/file_attributes.h"

#include <attr/libattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <utility>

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

}  // namespace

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
