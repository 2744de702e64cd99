#include "platform/file_read.h"

#include "platform/exceptions.h"
#include "platform/file_io.h"

namespace platform {

void SourceFile::ReadToEnd(std::string& bytes) const {
  // One byte more than the file is said to hold, so that the usual case ends on the first short read
  // without a buffer that grows.
  bytes.resize(static_cast<std::size_t>(Size()) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + bytes.size() / 2 + 4096);
    std::size_t n = 0;
    if (!ReadOnce(handle_.Get(), bytes.data() + got, bytes.size() - got, n)) throw StreamReadError();
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
}

}  // namespace platform
