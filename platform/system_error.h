// The system's own text for an error code, as it appears inside failure messages.
#pragma once

#include <string>

namespace platform {

// The text of `error_code` (an errno value), with trailing blanks, control characters and periods
// removed so that a message can go on after it.
std::string SysErrorMessage(int error_code);

}  // namespace platform
