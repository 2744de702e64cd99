// The text of the failure box, the same under every toolkit.
#pragma once

#include <string>

namespace platform {

// The message, with a period after it unless it is empty or ends in a character that sorts at or
// before '.'.
std::string FailureText(const std::string& message);

}  // namespace platform
