// Writing a file's new content into the file itself, for the files that must stay the one file they
// are: those with several hard links, and those whose folder takes no new entry.
#pragma once

#include <string_view>

#include "platform/file_read.h"

namespace platform {

// Gives the file that `source` holds the content `bytes`, in place, through a redo record where its
// folder takes one. Raises EFCreateError when the file cannot be opened for writing, EWriteError
// when the bytes cannot be written whole, and EFOpenError when another program has the file open,
// or changed it since it was read. A failure before the first byte changes leaves the file as it
// was; one after it leaves the record, from which the next walk finishes the file.
void WriteInPlace(SourceFile& source, std::string_view bytes);

}  // namespace platform
