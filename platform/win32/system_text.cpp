#include "platform/system_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows.h"

namespace platform {

std::string SystemText(int error_code) {
  wchar_t* text = nullptr;
  // Language 0: the user's own, as every other program on the machine speaks to them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error_code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) return "Error " + std::to_string(static_cast<unsigned long>(error_code));
  std::string narrow = Narrow(std::wstring_view(text, n));
  ::LocalFree(text);
  return narrow;
}

int LastSystemError() { return static_cast<int>(::GetLastError()); }

}  // namespace platform
