// The declaration comes before <windows.h>, whose macro of the same name would otherwise take the
// place of our constant's name.
#include "platform/error_mode.h"

#include "platform/win32/windows.h"

namespace platform {

unsigned SetErrorMode(unsigned mode) {
  // The system's own: with it a drive without its disk fails the call instead of asking the user.
  return ::SetErrorMode(mode);
}

}  // namespace platform
