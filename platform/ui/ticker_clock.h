// The tickers' one seam, for tests: while a clock is installed, every ticker made on its thread takes
// its time from that clock instead of from the system, so that what a window shows of the work
// beside it never depends on how busy the machine is. The program never installs one; the clock
// that tests move by hand is theirs (tests/support/hand_clock.h).
#pragma once

#include <chrono>
#include <functional>

namespace platform {

class TickerClock {
 public:
  // The clock that tickers made now take their time from, or null.
  static TickerClock*& Installed() {
    static TickerClock* installed = nullptr;
    return installed;
  }

  // The tickers' side, all but Nudge on the clock's thread: each ticker by its own address.
  virtual void Add(const void* id, std::chrono::milliseconds interval, std::function<void()> tick) = 0;
  virtual void Remove(const void* id) = 0;
  virtual void Start(const void* id) = 0;
  virtual void Stop(const void* id) = 0;
  virtual void Nudge(const void* id) = 0;

 protected:
  TickerClock() { Installed() = this; }
  // Every ticker made while this clock lived must be gone first.
  ~TickerClock() { Installed() = nullptr; }
  TickerClock(const TickerClock&) = delete;
  TickerClock& operator=(const TickerClock&) = delete;
};

}  // namespace platform
