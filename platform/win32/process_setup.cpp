#include "platform/process_setup.h"

#include "platform/win32/windows.h"

namespace platform {

// The error mode that the walk needs is its thread's, which the walk sets on its own thread
// (error_mode.cpp), and handles have no limit that a walk comes near. What is the process's is where
// a library loaded by name comes from: by default the executable's folder first, and this program
// stands at the top of a tree that others may write into. Only the system's own folder is asked.
void SetUpProcess() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

std::size_t OpenFilesLimit() { return std::size_t{1} << 24; }

std::size_t OpenDescriptors() { return 0; }

}  // namespace platform
