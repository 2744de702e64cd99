// A wait of the window's thread for another thread, such as the end of work beside the window:
// the other thread sets it, once what is awaited has happened, and the window's thread waits until
// then; Wait returns once Set was called since the last Reset (at once, if it was).
// On Windows the window answers its messages meanwhile, as the message loop does, so that neither
// the system nor the user takes it for hung; on Linux the wait is a plain one.
#pragma once

#include <memory>

namespace platform {

class AnsweringWait {
 public:
  AnsweringWait();
  ~AnsweringWait();
  AnsweringWait(const AnsweringWait&) = delete;
  AnsweringWait& operator=(const AnsweringWait&) = delete;

  void Set();  // from any thread
  void Reset();
  void Wait();  // on the window's thread

  // The toolkit's side of the wait, in its backend.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
