#include "platform/process_setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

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

std::size_t OpenDescriptors() {
  // The process's own table of descriptors, where /proc is there: a few entries to read. Its own
  // listing's descriptor is one of them.
  if (DIR* fds = ::opendir("/proc/self/fd"); fds != nullptr) {
    std::size_t open = 0;
    while (const dirent* entry = ::readdir(fds)) {
      if (entry->d_name[0] != '.') ++open;
    }
    ::closedir(fds);
    return open > 0 ? open - 1 : 0;
  }
  // Elsewhere (no /proc in a chroot, or no descriptor left to read it with), each number under the
  // limit is asked about; past the first 65536 a walk's budget is whole in any case.
  const int most = static_cast<int>(std::min<std::size_t>(OpenFilesLimit(), 65536));
  std::size_t open = 0;
  for (int fd = 0; fd < most; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++open;
  }
  return open;
}

}  // namespace platform
