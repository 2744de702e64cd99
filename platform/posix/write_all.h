// Writing a whole text into a file from its start, as the one place that knows how a write can fall
// short.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace platform {

// Writes `bytes` at offset `at` of `fd`. False when the file system takes fewer, for example on a
// full disk or past a file-size limit.
bool WriteAll(int fd, std::string_view bytes, off_t at = 0);

// Reserves room for `size` bytes from the start of `fd`, keeping its length, so that a full disk
// fails before the first byte changes. True also where the file system cannot reserve at all: the
// write is then no worse than any other program's save.
bool ReserveSpace(int fd, std::size_t size);

}  // namespace platform
