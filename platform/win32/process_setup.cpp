#include "platform/process_setup.h"

namespace platform {

// Nothing here is the process's: the error mode that the walk needs is its thread's, which the walk
// sets on its own thread (error_mode.cpp), and handles have no limit that a walk comes near.
void SetUpProcess() {}

}  // namespace platform
