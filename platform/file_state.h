// What a file's status says of the file, in the same terms on every system, so that the rule for
// whether a file is still the one that was read, as it was read, is written once.
#pragma once

#include <array>
#include <cstdint>

#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

struct FileState {
  FileId id;  // which file it is
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  // What moves with any change to the file that its size and links may not show: a write, a new
  // mode, owner or attribute. The times of the last write and of the last change, and the attributes
  // where the system keeps them beside the times; what a system lacks stays 0.
  std::array<std::int64_t, 4> marks{};
  friend bool operator==(const FileState&, const FileState&) = default;
};

// Each backend's reading of its own status.
FileState StateOf(const FileStatus& status);

}  // namespace platform
