#include "platform/process_setup.h"

#include <signal.h>
#include <sys/resource.h>

#include "platform/error_mode.h"

namespace platform {

void SetUpProcess() {
  // A write past the file-size limit fails as a write, as a full disk does, rather than ending the
  // program by its signal.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  // The files that the walk holds are leased; a lease break is asked about, never taken as its
  // signal's default, which ends the program.
  ::signal(SIGIO, SIG_IGN);
  // A deep tree holds a descriptor for each of the folders nearest the walk, as many as the limit
  // leaves room for; the soft limit goes up to what the system allows this user, as file tools do.
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

std::size_t OpenFilesLimit() {
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return std::size_t{1} << 24;
  return static_cast<std::size_t>(files.rlim_cur);
}

}  // namespace platform
