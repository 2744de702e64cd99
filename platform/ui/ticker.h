// A timer on the window's thread, for work that runs beside the window: it calls its function every
// interval while started, and soon after a nudge, which may come from any thread. Each toolkit's
// backend declares it with the same members, for platform/ui to use alike:
//   Ticker(std::chrono::milliseconds interval, std::function<void()> tick);
//   Start(); Stop(); Nudge();
// A nudge that arrives after Stop, or after the ticker is gone, calls nothing that is gone; the
// function may still be called once after Stop.
#pragma once

#if defined(_WIN32)
#include "platform/ui/win32/ticker.h"
#else
#include "platform/ui/qt/ticker.h"
#endif
