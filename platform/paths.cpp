/*
 * Gives a path's folder part, cut just after its last delimiter.
 */
#include "platform/paths.h"

namespace platform {

std::string ExtractFilePath(const std::string& path) {
  const std::size_t delim = path.find_last_of(kPathDelimiters);
  // With no delimiter the result is empty; delim + 1 keeps the delimiter itself.
  return delim == std::string::npos ? std::string() : path.substr(0, delim + 1);
}

}  // namespace platform
