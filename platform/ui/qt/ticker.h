// The ticker over a QTimer, nudged through Qt's queued calls, which the event loop of the timer's
// thread delivers and drops once the timer is gone.
#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

namespace platform {

class Ticker {
 public:
  Ticker(std::chrono::milliseconds interval, std::function<void()> tick);
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void Start() { timer_.start(); }
  void Stop() { timer_.stop(); }
  void Nudge();

 private:
  std::function<void()> tick_;
  QTimer timer_;
};

}  // namespace platform
