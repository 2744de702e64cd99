#include "platform/error_mode.h"

#include <signal.h>

namespace platform {

unsigned SetErrorMode(unsigned mode) {
  // The mode lives where the system keeps it, in the signal's disposition.
  const auto before = ::signal(SIGXFSZ, (mode & SEM_FAILCRITICALERRORS) != 0 ? SIG_IGN : SIG_DFL);
  return before == SIG_IGN ? SEM_FAILCRITICALERRORS : 0;
}

}  // namespace platform
