#include "platform/ui/win32/dpi.h"

namespace platform {
namespace {

// The function `name` of user32.dll, which every window program has loaded; null where this Windows
// has none of that name.
template <class Function>
Function* InUser32(const char* name) {
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  const FARPROC found = user32 != nullptr ? ::GetProcAddress(user32, name) : nullptr;
  // Through the one function type that converts to every other without a warning.
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found));
}

UINT SystemDpi() {
  const HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

UINT DpiOfWindow(HWND window) {
  if (const auto get = InUser32<UINT WINAPI(HWND)>("GetDpiForWindow")) return get(window);
  return SystemDpi();
}

bool NonClientMetricsAt(NONCLIENTMETRICSW& metrics, UINT dpi) {
  if (const auto get = InUser32<BOOL WINAPI(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi")) {
    return get(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != 0;
  }
  // The system gives them at its own DPI; the font is what the window's needs scaled.
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return false;
  metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                            static_cast<int>(SystemDpi()));
  return true;
}

bool AdjustWindowRectAt(RECT& frame, DWORD style, DWORD ex_style, UINT dpi) {
  if (const auto adjust = InUser32<BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi")) {
    return adjust(&frame, style, FALSE, ex_style, dpi) != 0;
  }
  return ::AdjustWindowRectEx(&frame, style, FALSE, ex_style) != 0;
}

}  // namespace platform
