#include "platform/ui/win32/answering_wait.h"

#include <system_error>

#include "platform/ui/application.h"
#include "platform/win32/windows.h"

namespace platform {

AnsweringWait::AnsweringWait() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!event_.Valid()) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEvent");
}

void AnsweringWait::Set() { ::SetEvent(event_.Get()); }

void AnsweringWait::Reset() { ::ResetEvent(event_.Get()); }

void AnsweringWait::Wait() { Application().AnswerUntil(event_.Get()); }

}  // namespace platform
