// A listing of a folder's entries on a descriptor of its own, so that the folder's descriptor keeps
// serving the files in it while the listing reads.
#pragma once

#include "platform/folder.h"
#include "platform/posix/unique_fd.h"

namespace platform {

// Opens the listing of `folder` into `dir`; 0, or the system's code. Opening "." needs the right to
// enter the folder, which listing it does not: a folder that may be listed but not entered holds
// files that could not be opened, so it counts as one that cannot be read.
int OpenOwnListing(const Folder& folder, UniqueDir& dir);

}  // namespace platform
