#include "platform/program_path.h"

#include "platform/exceptions.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows.h"

namespace platform {

std::string ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw FileOpenError("ParamStr(0)", static_cast<int>(::GetLastError()));
    // A path that fills the buffer was cut: only a shorter one is known to be whole.
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace platform
