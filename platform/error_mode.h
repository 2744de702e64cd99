// The process's error mode. On Windows it stops the system from asking the user about critical errors
// (a drive that is not ready); POSIX never asks, so on this platform the call only keeps its shape.
#pragma once

namespace platform {

inline constexpr unsigned SEM_FAILCRITICALERRORS = 0x0001;

// Returns the previous mode, which on POSIX is always the failing one.
inline unsigned SetErrorMode(unsigned /*mode*/) { return SEM_FAILCRITICALERRORS; }

}  // namespace platform
