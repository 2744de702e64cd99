// The program's own location.
#pragma once

#include <string>

namespace platform {

inline constexpr char PathDelim = '/';

// The full path of the running program's executable (ParamStr(0)), whatever the working folder and
// however the program was started. Empty when the system does not tell.
std::string ProgramPath();

// Everything up to and including the last path delimiter; empty when there is none.
std::string ExtractFilePath(const std::string& path);

}  // namespace platform
