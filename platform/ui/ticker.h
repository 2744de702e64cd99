// A timer on the window's thread, for work that runs beside the window: it calls its function every
// interval while started, and soon after a nudge, which may come from any thread. A nudge that
// arrives after Stop, or after the ticker is gone, calls nothing that is gone; the function may
// still be called once after Stop. Under a test's clock (ticker_clock.h) the ticker takes its time
// from that clock and the toolkit's timer is never made.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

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

  // What each toolkit gives: its own timer, which calls what it was made with every interval while
  // started and soon after a nudge, and drops a nudge that arrives once it is gone.
  class Timer {
   public:
    virtual ~Timer() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Nudge() = 0;
  };

 private:
  std::function<void()> tick_;
  TickerClock* hand_ = TickerClock::Installed();
  std::unique_ptr<Timer> timer_;  // none under a test's clock
};

// The toolkit's timer, in the toolkit's backend.
std::unique_ptr<Ticker::Timer> MakeToolkitTimer(std::chrono::milliseconds interval, std::function<void()> tick);

}  // namespace platform
