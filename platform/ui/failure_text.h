// The text of the failure box, the same under every toolkit.
#pragma once

#include <exception>
#include <string>

namespace platform {

// The message, with a period after it unless it is empty or ends in a character that sorts at or
// before '.'.
std::string FailureText(const std::string& message);

// The text of the box for a failure that an event handler let go: its message as above, and below
// it, on a line of its own, the file it stopped at where the message does not name it. Memory that
// ran out reads as the system says it.
std::string FailureText(const std::exception& failure);

}  // namespace platform
