// The ticker over a message-only window of its own: a system timer for the interval, and a posted
// message for a nudge, which the system drops once the window is gone; or, under a test's clock,
// that clock.
#pragma once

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

  // The window's answer to its timer and to a nudge.
  void Answer();

 private:
  std::function<void()> tick_;
  unsigned interval_ms_;
  void* window_ = nullptr;  // the HWND
  TickerClock* hand_ = TickerClock::Installed();
};

}  // namespace platform
