// What screen readers read of the controls beyond their own window texts: annotations through the
// system's accessibility services (oleacc), which the program loads from the system's own folder
// only when a control needs one, so that it imports nothing more than every Windows has.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/windows.h"

struct IAccPropServices;

namespace platform {

// The annotations of one form's controls, cleared as it goes. On the form's thread.
class Annotations {
 public:
  Annotations() = default;
  ~Annotations();
  Annotations(const Annotations&) = delete;
  Annotations& operator=(const Annotations&) = delete;

  // Names `control` for screen readers, as they read a control without a caption of its own.
  void SetName(HWND control, const std::wstring& name);
  // Makes `control` a polite live region: a screen reader speaks its text when told that it
  // changed (EVENT_OBJECT_LIVEREGIONCHANGED), wherever the focus is.
  void SetLive(HWND control);

 private:
  // The services, started on first use; null where the system has none.
  IAccPropServices* Services();

  HMODULE ole32_ = nullptr;
  void(WINAPI* uninitialize_)() = nullptr;  // CoUninitialize, where this started COM on the thread
  bool tried_ = false;
  IAccPropServices* services_ = nullptr;
  std::vector<HWND> annotated_;
};

}  // namespace platform
