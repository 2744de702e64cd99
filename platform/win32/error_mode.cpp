// The declaration comes before <windows.h>, whose macro of the same name would otherwise take the
// place of our constant's name.
#include "platform/error_mode.h"

#include "platform/win32/windows.h"

namespace platform {

unsigned SetErrorMode(unsigned mode) {
  // The calling thread's alone, the walk's: the process's mode is the one it inherited, which other
  // threads and the programs it starts go on seeing. With it a drive without its disk fails the call
  // instead of asking the user. Set once: the walk asks again for every folder.
  const DWORD before = ::GetThreadErrorMode();
  if (before == mode) return before;
  DWORD old = 0;
  if (!::SetThreadErrorMode(mode, &old)) return before;
  return old;
}

}  // namespace platform
