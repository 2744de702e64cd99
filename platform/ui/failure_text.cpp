#include "platform/ui/failure_text.h"

#include <new>

#include "platform/exceptions.h"

namespace platform {

std::string FailureText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

std::string FailureText(const std::exception& failure) {
  // The period ends the message, not the path: a path is shown as it stands.
  if (const auto* named = dynamic_cast<const Exception*>(&failure); named != nullptr && !named->PathBelow().empty()) {
    return FailureText(named->Message()) + '\n' + named->PathBelow();
  }
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return FailureText(OutOfMemoryError({}).Message());
  return FailureText(failure.what());
}

}  // namespace platform
