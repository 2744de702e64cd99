// The ticker's timer over a QTimer, nudged through Qt's queued calls, which the event loop of the
// timer's thread delivers and drops once the timer is gone.
#include <QTimer>

#include "platform/ui/ticker.h"

namespace platform {
namespace {

class QtTimer final : public Ticker::Timer {
 public:
  QtTimer(std::chrono::milliseconds interval, std::function<void()> tick) : tick_(std::move(tick)) {
    timer_.setInterval(interval);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick_(); });
  }

  void Start() override { timer_.start(); }
  void Stop() override { timer_.stop(); }
  void Nudge() override { QMetaObject::invokeMethod(&timer_, [this] { tick_(); }, Qt::QueuedConnection); }

 private:
  std::function<void()> tick_;
  QTimer timer_;
};

}  // namespace

std::unique_ptr<Ticker::Timer> MakeToolkitTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
  return std::make_unique<QtTimer>(interval, std::move(tick));
}

}  // namespace platform
