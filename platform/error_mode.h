// The process's error mode: whether the system may stop the program over a failing file operation,
// or must report it to the caller instead.
#pragma once

namespace platform {

inline constexpr unsigned SEM_FAILCRITICALERRORS = 0x0001;

// Sets the mode to `mode` alone and returns the one before. With SEM_FAILCRITICALERRORS a write past
// the file-size limit fails as a write, where by default its signal (SIGXFSZ) ends the program.
unsigned SetErrorMode(unsigned mode);

}  // namespace platform
