// The answering wait over an event that the other thread sets, waited for together with the
// window's messages.
#pragma once

#include "platform/win32/native.h"

namespace platform {

class AnsweringWait {
 public:
  AnsweringWait();
  AnsweringWait(const AnsweringWait&) = delete;
  AnsweringWait& operator=(const AnsweringWait&) = delete;

  void Set();
  void Reset();
  void Wait();

 private:
  UniqueHandle event_;  // manual reset: it stays set for a wait nested in another one
};

}  // namespace platform
