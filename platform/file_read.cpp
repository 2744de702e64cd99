#include "platform/file_read.h"

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/file_state.h"

namespace platform {

void SourceFile::ReadToEnd(std::string& bytes) const {
  // One byte more than the file is said to hold, so that a file not held, which may grow meanwhile,
  // shows it on the first read without a buffer that grows.
  bytes.resize(static_cast<std::size_t>(Size()) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + bytes.size() / 2 + 4096);
    std::size_t n = 0;
    if (!ReadOnce(handle_.Get(), bytes.data() + got, bytes.size() - got, n)) throw StreamReadError();
    if (n == 0) break;
    got += n;
    // Held, the file cannot have grown since it was looked at: what it held then is all there is,
    // and a read that would only meet its end is spared. (Had it grown before the hold, the last
    // look sees the new size and stops the write, as it would after reading to the new end.)
    if (held_ && got == Size()) break;
  }
  bytes.resize(got);
}

bool SourceFile::Matches(const FileStatus& now) const { return StateOf(now) == StateOf(status_); }

bool SourceFile::IsTheFile(const FileStatus& now) const { return StateOf(now).id == StateOf(status_).id; }

void SourceFile::Release() {
  handle_.Reset();
  held_ = false;
}

}  // namespace platform
