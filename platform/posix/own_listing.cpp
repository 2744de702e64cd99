/*
 * Opens a second descriptor on the folder's "." and turns it into a directory stream; on success
 * the stream owns it.
 */
#include "platform/posix/own_listing.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

int OpenOwnListing(const Folder& folder, UniqueDir& dir) {
  const int fd = sys::openat(folder.Handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  dir = UniqueDir(sys::fdopendir(fd));
  if (dir.Valid()) return 0;
  // Saved first, since the close below may change errno; a failed fdopendir leaves the descriptor
  // to be closed here.
  const int error = errno;
  sys::close(fd);
  return error;
}

}  // namespace platform
