#include "platform/error_mode.h"

#include <signal.h>

#include <initializer_list>

namespace platform {

unsigned SetErrorMode(unsigned mode) {
  // The mode lives where the system keeps it, in the signals' dispositions.
  struct sigaction before {};
  ::sigaction(SIGXFSZ, nullptr, &before);
  const auto action = (mode & SEM_FAILCRITICALERRORS) != 0 ? SIG_IGN : SIG_DFL;
  for (const int signal : {SIGXFSZ, SIGIO}) ::signal(signal, action);
  return before.sa_handler == SIG_IGN ? SEM_FAILCRITICALERRORS : 0;
}

}  // namespace platform
