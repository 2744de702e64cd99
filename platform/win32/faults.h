// A test's way to make the backend's file calls fail as a file system or another program can make
// them fail, with outcomes that wine alone never shows. While no hook is set, which is always the
// case outside the tests, every call runs as it is.
#pragma once

#include <functional>

namespace platform::faults {

enum class Call {
  kReplace,    // the system's replace of a file by its new version, which keeps the old one as a backup
  kRenameBack,  // a rename that puts a file back under its own name after a replace failed part way
  kLastLook     // the last look at a file that was read and its name, before it is replaced: a moment
                // for the test to change them, as another program may; its error is not used
};

// What a call that is made to fail had done before it failed.
enum class Done {
  kNothing,
  kOldMovedAside,  // the replaced file went to the backup name, and the new one stayed where it was
  // The replaced file went to a name that the system chose (the file's own name and "~" here), and
  // the new one stayed where it was: what a replace without a backup name leaves.
  kOldRenamedBySystem
};

struct Fault {
  unsigned long error = 0;  // the system's error code; 0 lets the call run
  Done done = Done::kNothing;
};

using Hook = std::function<Fault(Call)>;

// Sets the hook that each call above asks before it runs; an empty hook ends it.
void SetHook(Hook hook);

// What the hook says of `call`; no fault where no hook is set.
Fault Next(Call call);

// A hook for as long as it is in scope.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook) { SetHook(std::move(hook)); }
  ~ScopedHook() { SetHook({}); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

}  // namespace platform::faults
