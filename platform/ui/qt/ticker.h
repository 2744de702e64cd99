// The ticker over a QTimer, nudged through Qt's queued calls, which the event loop of the timer's
// thread delivers and drops once the timer is gone; or, under a test's hand clock, over that clock.
#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

#include "platform/ui/ticker_clock.h"

namespace platform {

class Ticker {
 public:
  Ticker(std::chrono::milliseconds interval, std::function<void()> tick);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void Start();
  void Stop();
  void Nudge();

 private:
  std::function<void()> tick_;
  QTimer timer_;
  TickerClock* hand_ = TickerClock::Installed();
};

}  // namespace platform
