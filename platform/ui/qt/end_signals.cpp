/*
 * Blocks the ending signals on the calling thread, which threads started later inherit, and reads
 * them from a signalfd instead; Take drains what is pending.
 */
#include "platform/ui/qt/end_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {
namespace {

sigset_t Signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, signal);
  return set;
}

}  // namespace

EndSignals::EndSignals() {
  const sigset_t set = Signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fd_.Reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

void EndSignals::Take() {
  signalfd_siginfo info;
  // The non-blocking read fails once nothing is left, so several signals that came together are
  // all taken here.
  while (::read(fd_.Get(), &info, sizeof info) == sizeof info) {
  }
}

}  // namespace platform
