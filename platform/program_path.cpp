#include "platform/program_path.h"

#include <unistd.h>

namespace platform {

std::string ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    // readlink does not say whether it had to cut the path: only a result shorter than the buffer is
    // known to be whole.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ExtractFilePath(const std::string& path) {
  const std::size_t delim = path.rfind(PathDelim);
  return delim == std::string::npos ? std::string() : path.substr(0, delim + 1);
}

}  // namespace platform
