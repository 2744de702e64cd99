#include "platform/file_calls.h"

#include <atomic>

namespace platform::file_calls {
namespace {

// The seam's one piece of state: tests install a hook, the program never does.
std::atomic<const Hook*>& Installed() {
  static std::atomic<const Hook*> installed{nullptr};
  return installed;
}

}  // namespace

ScopedHook::ScopedHook(Hook hook) : hook_(std::move(hook)) { Installed().store(&hook_); }

ScopedHook::~ScopedHook() { Installed().store(nullptr); }

Outcome Ask(Call call, std::string_view name) {
  const Hook* hook = Installed().load(std::memory_order_acquire);
  return hook != nullptr ? (*hook)(call, name) : Outcome{};
}

}  // namespace platform::file_calls
