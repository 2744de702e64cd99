// The file layer's one seam: every system call that the backends make on files and folders asks
// here first, so that a test can make any one of them fail with an error of its choosing, come back
// short, or end the process right there, and so reach the rare branches where files get lost. With
// no hook installed, each call costs one load.
#pragma once

#include <cstdint>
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
  kSync,        // what was written to a file, or a folder's entries, made durable
};

// The open file or folder that a call on a handle is on: its descriptor or handle, as a number.
using HandleId = std::intptr_t;
inline constexpr HandleId kNoHandle = -1;

struct Outcome {
  int error = 0;       // fail with this system error code instead of making the call
  bool short_io = false;  // a read or write moves fewer bytes than asked
};

// Asked before each call with its kind and the name it is on (empty for a call on a handle). The
// walk makes its syncs and lets go of its old files on threads of its own, so a hook may be called
// from several threads at once, and what it records or decides must be safe for that.
using Hook = std::function<Outcome(Call call, std::string_view name)>;
// The same, told also the handle that the call is on (kNoHandle for a call on a name alone), so that
// the hook can know which file a call on a handle changes or makes durable.
using HandleHook = std::function<Outcome(Call call, std::string_view name, HandleId handle)>;

// Installs `hook` for as long as the guard lives. One at a time, installed before the calls it
// is to see begin, on any thread.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook);
  explicit ScopedHook(HandleHook hook);
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
  ~ScopedHook();

 private:
  HandleHook hook_;
};

// For the backends: what the installed hook says of this call, or a plain go-ahead.
Outcome Ask(Call call, std::string_view name = {}, HandleId handle = kNoHandle);

}  // namespace platform::file_calls
