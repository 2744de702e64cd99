// What the program sets for the whole process, once, before anything else runs: the dispositions
// and limits that every later file operation relies on, never changed in passing by one of them.
#pragma once

#include <cstddef>

namespace platform {

// Called once at start-up, by the program and by each test binary, before any other thread starts.
void SetUpProcess();

// How many files and folders the process may hold open at once, as SetUpProcess left the limit: a
// walk shares it out between the folders it holds and the files that wait to go in, and leaves the
// rest to the program. A very large number where the system sets no limit that a walk comes near.
std::size_t OpenFilesLimit();

// How many files and folders the process holds open now, all its threads', counted so that a walk
// shares out only what the limit leaves beside them (platform/descriptor_budget.h). 0 where the
// limit is never near.
std::size_t OpenDescriptors();

}  // namespace platform
