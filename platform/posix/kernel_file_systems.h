// The file systems in which the kernel shows its own settings, state and channels as files.
#pragma once

#include <sys/statfs.h>

namespace platform {

// Whether a folder on `fs` is the kernel's: writing a file there changes the running system, and
// reading some takes away what it read (a trace pipe, the kernel's log). None holds a file of
// anyone's.
bool HoldsNoFileOfAnyones(const struct statfs& fs);

// Whether a file on `fs` is the kernel's: one of the folders' above, bound onto a name elsewhere, or
// a namespace pinned to a name (nsfs), which is never in a folder of its own.
bool IsTheKernelsFile(const struct statfs& fs);

}  // namespace platform
