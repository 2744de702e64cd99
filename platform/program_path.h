// The program's own location: where the walk starts, and the one file it never re-creates.
#pragma once

#include <string>

namespace platform {

// The full path of the running program's executable (ParamStr(0)), whatever the working folder and
// however the program was started. Raises EFOpenError when the system does not tell, so that a walk
// never starts anywhere else.
std::string ProgramPath();

}  // namespace platform
