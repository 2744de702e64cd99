#include "platform/error_mode.h"

#include <signal.h>

namespace platform {

unsigned SetErrorMode(unsigned mode) {
  // The mode lives where the system keeps it, in the signal's disposition: the process's, so it is
  // changed only where it is not as asked already, as after SetUpProcess it always is.
  struct sigaction now {};
  ::sigaction(SIGXFSZ, nullptr, &now);
  const auto wanted = (mode & SEM_FAILCRITICALERRORS) != 0 ? SIG_IGN : SIG_DFL;
  if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != wanted) ::signal(SIGXFSZ, wanted);
  return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN ? SEM_FAILCRITICALERRORS : 0;
}

}  // namespace platform
