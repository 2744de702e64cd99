// The system's own text for an error code, as it appears inside failure messages.
#pragma once

#include <string>

namespace platform {

// The text of `error_code` (an errno value on POSIX, a GetLastError value on Windows), in the user's
// language, with trailing blanks, control characters and periods removed so that a message can go
// on after it.
std::string SysErrorMessage(int error_code);

// The system's text for `error_code` as it gives it; each backend has its own.
std::string SystemText(int error_code);

// The code of the last failure of a system call on this thread.
int LastSystemError();

}  // namespace platform
