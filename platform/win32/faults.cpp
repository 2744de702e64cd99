/*
 * Turns each write that the file layer's seam reports into a last-look call of the hook.
 */
#include "platform/win32/faults.h"

#include <string_view>
#include <utility>

namespace platform::faults {

ScopedHook::ScopedHook(Hook hook)
    : seam_([hook = std::move(hook)](file_calls::Call call, std::string_view) {
        if (call == file_calls::Call::kWrite) hook(Call::kLastLook);
        // The hook's Fault is discarded; the seam always gets a default Outcome.
        return file_calls::Outcome{};
      }) {}

}  // namespace platform::faults
