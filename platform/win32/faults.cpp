#include "platform/win32/faults.h"

#include <mutex>

namespace platform::faults {
namespace {

// The one global of the backend, and only the tests ever set it: the walk may run on a thread of
// its own while a test sets the hook on another.
struct Installed {
  std::mutex lock;
  Hook hook;
};

Installed& TheHook() {
  static Installed installed;
  return installed;
}

}  // namespace

void SetHook(Hook hook) {
  Installed& installed = TheHook();
  const std::lock_guard<std::mutex> guard(installed.lock);
  installed.hook = std::move(hook);
}

Fault Next(Call call) {
  Installed& installed = TheHook();
  Hook hook;
  {
    const std::lock_guard<std::mutex> guard(installed.lock);
    hook = installed.hook;
  }
  return hook ? hook(call) : Fault{};
}

}  // namespace platform::faults
