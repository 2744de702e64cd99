// A clock that a test moves by hand. While one lives, every ticker made on its thread takes its time
// from it instead of from the system (platform/ui/ticker_clock.h): a tick comes only when the test
// moves the clock past the ticker's interval, and a nudge only when the test lets it through, so that
// what a window shows of work beside it never depends on how busy the machine is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ui/ticker_clock.h"

namespace test {

class HandClock final : public platform::TickerClock {
 public:
  HandClock() = default;

  // Moves the clock on by `by`: a nudge that came meanwhile is delivered, then every started ticker
  // ticks once for each whole interval that has passed since it started or last ticked.
  void Advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mutex_);
    now_ += by;
    DeliverNudges(lock);
    for (std::size_t at = 0; at < tickers_.size(); ++at) {
      while (at < tickers_.size() && tickers_[at].started && now_ - tickers_[at].last >= tickers_[at].interval) {
        tickers_[at].last += tickers_[at].interval;
        Call(lock, tickers_[at].id);
      }
    }
  }

  // Waits until a ticker has been nudged, from any thread, since its nudge was last delivered, and
  // leaves the nudge for Advance or DeliverNudges: so that a test knows the work beside the window
  // has ended before the window hears of it. Without a deadline: a nudge that never comes is a hang,
  // which the test's own limit ends.
  void AwaitNudge() {
    std::unique_lock lock(mutex_);
    nudge_arrived_.wait(lock, [&] {
      for (const Entry& entry : tickers_) {
        if (entry.nudged) return true;
      }
      return false;
    });
  }

  // Delivers the nudges that came, without waiting; false if none had.
  bool DeliverNudges() {
    std::unique_lock lock(mutex_);
    bool any = false;
    for (const Entry& entry : tickers_) any |= entry.nudged;
    if (any) DeliverNudges(lock);
    return any;
  }

  // Has `wake` called, on the nudging thread, after each nudge: for a clock's thread that waits on
  // something of its own meanwhile, such as its messages. Null calls nothing.
  void SetWake(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }

  // The tickers' side.
  void Add(const void* id, std::chrono::milliseconds interval, std::function<void()> tick) override {
    const std::lock_guard lock(mutex_);
    tickers_.push_back({id, interval, now_, false, false, std::move(tick)});
  }
  void Remove(const void* id) override {
    const std::lock_guard lock(mutex_);
    std::erase_if(tickers_, [&](const Entry& entry) { return entry.id == id; });
  }
  void Start(const void* id) override {
    const std::lock_guard lock(mutex_);
    if (Entry* entry = Find(id); entry != nullptr && !entry->started) {
      entry->started = true;
      entry->last = now_;
    }
  }
  void Stop(const void* id) override {
    const std::lock_guard lock(mutex_);
    if (Entry* entry = Find(id)) entry->started = false;
  }
  void Nudge(const void* id) override {
    std::function<void()> wake;
    {
      const std::lock_guard lock(mutex_);
      if (Entry* entry = Find(id)) entry->nudged = true;
      wake = wake_;
    }
    nudge_arrived_.notify_all();
    if (wake) wake();
  }

 private:
  struct Entry {
    const void* id;
    std::chrono::milliseconds interval;
    std::chrono::milliseconds last;
    bool started;
    bool nudged;
    std::function<void()> tick;
  };

  Entry* Find(const void* id) {
    for (Entry& entry : tickers_) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }

  void DeliverNudges(std::unique_lock<std::mutex>& lock) {
    for (std::size_t at = 0; at < tickers_.size(); ++at) {
      if (!tickers_[at].nudged) continue;
      tickers_[at].nudged = false;
      Call(lock, tickers_[at].id);
    }
  }

  // Calls a ticker's function without the lock: it may start, stop, make or remove tickers.
  void Call(std::unique_lock<std::mutex>& lock, const void* id) {
    Entry* entry = Find(id);
    if (entry == nullptr) return;
    const std::function<void()> tick = entry->tick;
    lock.unlock();
    tick();
    lock.lock();
  }

  std::mutex mutex_;
  std::condition_variable nudge_arrived_;
  std::chrono::milliseconds now_{0};
  std::vector<Entry> tickers_;
  std::function<void()> wake_;
};

}  // namespace test
