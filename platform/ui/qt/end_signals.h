// The signals that ask a program to end: SIGTERM (systemctl stop, a shutdown), SIGHUP (a closed
// terminal, a logout) and SIGINT (Ctrl+C). They are held back from every thread and read from a
// descriptor instead, on the window's thread, so that they end the program as Close does: at once,
// or, during a walk, after the file it is rewriting, which is then whole.
#pragma once

#include "platform/posix/unique_fd.h"

namespace platform {

class EndSignals {
 public:
  // Holds the signals back from this thread and every thread it starts later: made before any.
  EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Readable once one of them came.
  int Fd() const { return fd_.Get(); }
  // Takes what came, so that the descriptor waits for the next.
  void Take();

 private:
  UniqueFd fd_;
};

}  // namespace platform
