#include "platform/program_path.h"

#include <unistd.h>

#include <cerrno>

#include "platform/exceptions.h"

namespace platform {

std::string ProgramPath() {
  static constexpr char kSelf[] = "/proc/self/exe";
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(kSelf, path.data(), path.size());
    if (n < 0) throw FileOpenError(kSelf, errno);
    // readlink does not say whether it had to cut the path: only a result shorter than the buffer is
    // known to be whole.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace platform
