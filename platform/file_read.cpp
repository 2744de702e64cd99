#include "platform/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exceptions.h"

namespace platform {

OpenedFile OpenForReading(const std::string& path) {
  OpenedFile file{UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
                  {}};
  if (!file.fd.Valid()) throw FileOpenError(path, errno);
  if (::fstat(file.fd.Get(), &file.status) != 0) throw FileOpenError(path, errno);
  if (S_ISDIR(file.status.st_mode)) throw FileOpenError(path, EISDIR);
  // A pipe, socket or device has no end to read to; this is what opening a socket says, too.
  if (!S_ISREG(file.status.st_mode)) throw FileOpenError(path, ENXIO);
  return file;
}

void ReadToEnd(const OpenedFile& file, std::string& bytes) {
  // One byte more than the file is said to hold, so that the usual case ends on the first short read
  // without a buffer that grows.
  bytes.resize(static_cast<std::size_t>(file.status.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + bytes.size() / 2 + 4096);
    const ssize_t n = ::read(file.fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw StreamReadError();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
}

}  // namespace platform
