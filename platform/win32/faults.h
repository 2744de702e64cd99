// What is left of the Windows backend's own fault points: the moment of the last look at a file
// before it is put in place, for the one test that still asks for it by that name. It rests on the
// file layer's seam (platform/file_calls.h), which a test now asks directly; this goes once no test
// asks for it any more.
#pragma once

#include <functional>

#include "platform/file_calls.h"

namespace platform::faults {

enum class Call {
  kLastLook  // right before the last look at a file that was read and its name (see CheckUnchanged)
};

struct Fault {};

using Hook = std::function<Fault(Call)>;

// Tells `hook` of each write of a file: for a small file put in place through a temporary, the one
// write of the temporary, which is the call right before the last look. A hook of the seam, so that
// no other may be installed while it lives.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook);
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  file_calls::ScopedHook seam_;
};

}  // namespace platform::faults
