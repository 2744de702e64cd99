// Reading one regular file whole, without following a link and without blocking on a pipe.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/unique_fd.h"

namespace platform {

struct OpenedFile {
  UniqueFd fd;
  struct stat status;
};

// Opens `path` for reading. Raises EFOpenError when it cannot be opened or is not a regular file.
OpenedFile OpenForReading(const std::string& path);

// Reads from the start to the end of the file into `bytes`, replacing what it held but keeping its
// storage. The size seen at the open is only a hint: a file that grows meanwhile is read to its new end.
// Raises EReadError when a read fails part way.
void ReadToEnd(const OpenedFile& file, std::string& bytes);

}  // namespace platform
