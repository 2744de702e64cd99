// The answering wait over an event that the other thread sets, waited for together with the
// window's messages.
#include "platform/ui/answering_wait.h"

#include <system_error>

#include "platform/ui/application.h"
#include "platform/win32/native.h"
#include "platform/win32/windows.h"

namespace platform {

struct AnsweringWait::State {
  UniqueHandle event;  // manual reset: it stays set for a wait nested in another one
};

AnsweringWait::AnsweringWait() : state_(std::make_unique<State>(State{UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr))})) {
  if (!state_->event.Valid()) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEvent");
  }
}

AnsweringWait::~AnsweringWait() = default;

void AnsweringWait::Set() { ::SetEvent(state_->event.Get()); }

void AnsweringWait::Reset() { ::ResetEvent(state_->event.Get()); }

void AnsweringWait::Wait() { Application().AnswerUntil(state_->event.Get()); }

}  // namespace platform
