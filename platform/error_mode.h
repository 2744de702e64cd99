// The process's error mode: whether the system may stop the program over a failing file operation,
// or must report it to the caller instead.
#pragma once

namespace platform {

inline constexpr unsigned SEM_FAILCRITICALERRORS = 0x0001;

// Sets the mode to `mode` alone and returns the one before. With SEM_FAILCRITICALERRORS the signals
// that a file operation can raise, and that would end the program by default, are ignored: a write
// past the file-size limit then fails as a write (SIGXFSZ), and another program's wish to write a
// file that this one holds is seen by asking, not by being killed (SIGIO).
unsigned SetErrorMode(unsigned mode);

}  // namespace platform
