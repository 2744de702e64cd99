// Faults on cue, through the file layer's seam: the calls of a walk, counted from a given call on,
// each failing with the error a test chooses. Header-only, so every test binary can use it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/file_calls.h"

namespace test {

using platform::file_calls::Call;

// One fault: once a call of `after` on the name `after_name` has been made (or from the start, when
// `after_name` is empty), the `nth` call of kind `call` after it (on `name`, when that is not empty)
// fails with `error`. Every other call goes through.
struct Fault {
  Call call;
  std::string name;
  int error;
  int nth = 1;
  std::string after_name = {};
  Call after = Call::kOpen;
};

// Holds the fault for as long as it lives, and tells whether it struck. The calls are counted one at
// a time, from whichever of the walk's threads they come.
class InjectedFault {
 public:
  explicit InjectedFault(Fault fault)
      : fault_(std::move(fault)),
        hook_([this](Call call, std::string_view name) { return Decide(call, name); }) {}

  bool Struck() const {
    const std::lock_guard lock(mutex_);
    return struck_;
  }

 private:
  platform::file_calls::Outcome Decide(Call call, std::string_view name) {
    const std::lock_guard lock(mutex_);
    if (struck_) return {};
    if (!armed_) {
      armed_ = fault_.after_name.empty() || (call == fault_.after && name == fault_.after_name);
      if (!fault_.after_name.empty()) return {};
    }
    if (call != fault_.call || (!fault_.name.empty() && name != fault_.name) || ++seen_ < fault_.nth) return {};
    struck_ = true;
    return {fault_.error};
  }

  Fault fault_;
  mutable std::mutex mutex_;
  bool armed_ = false;
  bool struck_ = false;
  int seen_ = 0;
  platform::file_calls::ScopedHook hook_;
};

}  // namespace test
