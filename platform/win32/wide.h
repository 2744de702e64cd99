// Names as the system takes them: UTF-16 at the system, UTF-8 inside the program. The conversion is
// WTF-8, so that it is lossless both ways: a name with an unpaired surrogate, which NTFS allows,
// still comes back to the same UTF-16 and still opens.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The "\\?\" form of `path`, made absolute first, in which no part is taken for a device name
// ("nul.php" stays a file), no trailing dot or blank is dropped, and no length limit of 260 holds.
std::wstring LongPath(const std::string& path);

}  // namespace platform
