/*
 * Each ticker sends Start, Stop and Nudge to the installed test clock, keyed by its own address,
 * or else to the toolkit timer made in the constructor.
 */
#include "platform/ui/ticker.h"

namespace platform {

Ticker::Ticker(std::chrono::milliseconds interval, std::function<void()> tick) : tick_(std::move(tick)) {
  if (hand_ != nullptr) {
    hand_->Add(this, interval, [this] { tick_(); });
  } else {
    timer_ = MakeToolkitTimer(interval, [this] { tick_(); });
  }
}

Ticker::~Ticker() {
  // Only the clock holds this ticker by address; the toolkit timer goes with its unique_ptr.
  if (hand_ != nullptr) hand_->Remove(this);
}

void Ticker::Start() { hand_ != nullptr ? hand_->Start(this) : timer_->Start(); }

void Ticker::Stop() { hand_ != nullptr ? hand_->Stop(this) : timer_->Stop(); }

void Ticker::Nudge() { hand_ != nullptr ? hand_->Nudge(this) : timer_->Nudge(); }

}  // namespace platform
