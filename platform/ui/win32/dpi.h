// The window's pixels per inch and what depends on them, through the per-monitor functions where the
// system has them (Windows 10 1607 and later), looked up when called: an executable that imported
// them by name would not start on an older Windows 10. Elsewhere the system's one DPI stands for
// every monitor, which is all that such a system knows.
#pragma once

#include "platform/win32/windows.h"

namespace platform {

// The DPI of the monitor the window is on.
UINT DpiOfWindow(HWND window);

// The system's non-client metrics (the message font among them) at `dpi`.
bool NonClientMetricsAt(NONCLIENTMETRICSW& metrics, UINT dpi);

// The window rectangle that holds the client rectangle `frame` at `dpi`.
bool AdjustWindowRectAt(RECT& frame, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace platform
