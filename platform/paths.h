// Paths as byte strings: the delimiter, and the folder part of a path.
#pragma once

#include <string>

namespace platform {

inline constexpr char PathDelim = '/';

// Everything up to and including the last path delimiter; empty when there is none.
std::string ExtractFilePath(const std::string& path);

}  // namespace platform
