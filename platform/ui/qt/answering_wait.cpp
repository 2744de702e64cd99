#include "platform/ui/qt/answering_wait.h"

namespace platform {

void AnsweringWait::Set() {
  {
    const std::lock_guard lock(mutex_);
    set_ = true;
  }
  set_cv_.notify_all();
}

void AnsweringWait::Reset() {
  const std::lock_guard lock(mutex_);
  set_ = false;
}

void AnsweringWait::Wait() {
  std::unique_lock lock(mutex_);
  set_cv_.wait(lock, [this] { return set_; });
}

}  // namespace platform
