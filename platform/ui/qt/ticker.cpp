#include "platform/ui/qt/ticker.h"

namespace platform {

Ticker::Ticker(std::chrono::milliseconds interval, std::function<void()> tick) : tick_(std::move(tick)) {
  timer_.setInterval(interval);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick_(); });
}

void Ticker::Nudge() {
  QMetaObject::invokeMethod(&timer_, [this] { tick_(); }, Qt::QueuedConnection);
}

}  // namespace platform
