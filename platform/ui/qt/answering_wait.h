// The answering wait over a flag and a condition: a plain wait, as the join that ends a thread is.
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class AnsweringWait {
 public:
  AnsweringWait() = default;
  AnsweringWait(const AnsweringWait&) = delete;
  AnsweringWait& operator=(const AnsweringWait&) = delete;

  void Set();
  void Reset();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable set_cv_;
  bool set_ = false;
};

}  // namespace platform
