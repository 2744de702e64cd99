#include "platform/ui/qt/ticker.h"

namespace platform {

Ticker::Ticker(std::chrono::milliseconds interval, std::function<void()> tick) : tick_(std::move(tick)) {
  timer_.setInterval(interval);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick_(); });
  if (hand_ != nullptr) hand_->Add(this, interval, [this] { tick_(); });
}

Ticker::~Ticker() {
  if (hand_ != nullptr) hand_->Remove(this);
}

void Ticker::Start() {
  if (hand_ != nullptr) return hand_->Start(this);
  timer_.start();
}

void Ticker::Stop() {
  if (hand_ != nullptr) return hand_->Stop(this);
  timer_.stop();
}

void Ticker::Nudge() {
  if (hand_ != nullptr) return hand_->Nudge(this);
  QMetaObject::invokeMethod(&timer_, [this] { tick_(); }, Qt::QueuedConnection);
}

}  // namespace platform
