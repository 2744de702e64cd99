#include "platform/ui/background_work.h"

#include <chrono>
#include <utility>

#include "platform/ui/application.h"

namespace platform {

using namespace std::chrono_literals;

BackgroundWork::BackgroundWork() : ticker_(100ms, [this] { Tick(); }) {}

BackgroundWork::~BackgroundWork() {
  if (running_) Application().RemoveWork(*this);
}

bool BackgroundWork::Start(Work work, Progress progress, Finished finished) {
  if (running_) return false;
  progress_ = std::move(progress);
  finished_ = std::move(finished);
  failure_ = nullptr;
  ended_ = false;
  end_.Reset();
  running_ = true;
  Application().AddWork(*this);
  ticker_.Start();
  thread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    try {
      work(stop);
    } catch (...) {
      failure_ = std::current_exception();
    }
    ended_.store(true, std::memory_order_release);
    end_.Set();
    // The end is shown at once, not at the next tick.
    ticker_.Nudge();
  });
  return true;
}

void BackgroundWork::Tick() {
  // A nudge or a tick may still come after the end was handled, or while End waits.
  if (!running_ || ending_) return;
  if (!ended_.load(std::memory_order_acquire)) {
    if (progress_) progress_();
    return;
  }
  ticker_.Stop();
  thread_.join();
  running_ = false;
  Application().RemoveWork(*this);
  const Finished finished = std::exchange(finished_, nullptr);
  const std::exception_ptr failure = std::exchange(failure_, nullptr);
  progress_ = nullptr;
  try {
    finished(failure);
  } catch (const std::exception& shown) {
    Application().HandleException(shown);
  }
}

void BackgroundWork::RequestStop() {
  if (running_) thread_.request_stop();
}

void BackgroundWork::End() {
  if (!running_) return;
  ending_ = true;
  thread_.request_stop();
  // The window answers meanwhile, and so may be told to end again, by the session's end during a
  // Close: that End waits for the same end and does the rest.
  end_.Wait();
  if (!running_) return;
  ticker_.Stop();
  thread_.join();
  running_ = false;
  ending_ = false;
  progress_ = nullptr;
  finished_ = nullptr;
  failure_ = nullptr;
  Application().RemoveWork(*this);
}

}  // namespace platform
