#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace platform {

std::string SystemText(int error_code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer; take whichever it gives.
  return strerror_r(error_code, buffer, sizeof buffer);
}

int LastSystemError() { return errno; }

}  // namespace platform
