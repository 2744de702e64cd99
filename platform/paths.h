// Paths as byte strings: the delimiter, and the folder part of a path.
#pragma once

#include <string>

#include "platform/native.h"

namespace platform {

inline constexpr char PathDelim = kPathDelim;

// Everything up to and including the last path delimiter (on Windows also a drive's colon); empty
// when there is none.
std::string ExtractFilePath(const std::string& path);

}  // namespace platform
