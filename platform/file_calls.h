// The file layer's one seam: every system call that the backends make on files and folders asks
// here first, so that a test can make any one of them fail with an error of its choosing, come back
// short, or end the process right there, and so reach the rare branches where files get lost. With
// no hook installed, each call costs one load.
#pragma once

#include <functional>
#include <string_view>

namespace platform::file_calls {

// What kind of call is about to be made.
enum class Call {
  kOpen,        // a file or folder opened or made
  kStatus,      // its status or identity looked at
  kList,        // a folder's listing started or read on
  kRead,
  kWrite,
  kReserve,     // room reserved
  kCut,         // length set
  kClose,       // a close whose result counts
  kRemove,
  kRename,
  kLink,
  kOwner,       // owner, group or mode given
  kAttributes,  // extended attributes, access lists, security
  kLease,       // a lease or lock taken or asked about
  kAccess,      // a permission asked about
};

struct Outcome {
  int error = 0;       // fail with this system error code instead of making the call
  bool short_io = false;  // a read or write moves fewer bytes than asked
};

// Asked before each call with its kind and the name it is on (empty for a call on a handle).
using Hook = std::function<Outcome(Call call, std::string_view name)>;

// Installs `hook` for as long as the guard lives. One at a time, installed before the calls it
// is to see begin, on any thread.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook);
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
  ~ScopedHook();

 private:
  Hook hook_;
};

// For the backends: what the installed hook says of this call, or a plain go-ahead.
Outcome Ask(Call call, std::string_view name = {});

}  // namespace platform::file_calls
