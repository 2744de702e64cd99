#include "platform/file_calls.h"

#include <atomic>

namespace platform::file_calls {
namespace {

// The seam's one piece of state: tests install a hook, the program never does.
std::atomic<const HandleHook*>& Installed() {
  static std::atomic<const HandleHook*> installed{nullptr};
  return installed;
}

}  // namespace

ScopedHook::ScopedHook(Hook hook)
    : ScopedHook(HandleHook([hook = std::move(hook)](Call call, std::string_view name, HandleId) {
        return hook(call, name);
      })) {}

ScopedHook::ScopedHook(HandleHook hook) : hook_(std::move(hook)) { Installed().store(&hook_); }

ScopedHook::~ScopedHook() { Installed().store(nullptr); }

Outcome Ask(Call call, std::string_view name, HandleId handle) {
  const HandleHook* hook = Installed().load(std::memory_order_acquire);
  return hook != nullptr ? (*hook)(call, name, handle) : Outcome{};
}

}  // namespace platform::file_calls
