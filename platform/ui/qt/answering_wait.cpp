// The answering wait over a flag and a condition: a plain wait, as the join that ends a thread is.
#include "platform/ui/answering_wait.h"

#include <condition_variable>
#include <mutex>

namespace platform {

struct AnsweringWait::State {
  std::mutex mutex;
  std::condition_variable set_cv;
  bool set = false;
};

AnsweringWait::AnsweringWait() : state_(std::make_unique<State>()) {}

AnsweringWait::~AnsweringWait() = default;

void AnsweringWait::Set() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->set = true;
  }
  state_->set_cv.notify_all();
}

void AnsweringWait::Reset() {
  const std::lock_guard lock(state_->mutex);
  state_->set = false;
}

void AnsweringWait::Wait() {
  std::unique_lock lock(state_->mutex);
  state_->set_cv.wait(lock, [this] { return state_->set; });
}

}  // namespace platform
