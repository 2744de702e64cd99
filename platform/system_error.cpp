#include "platform/system_error.h"

#include <cstring>

namespace platform {

std::string SysErrorMessage(int error_code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer; take whichever it gives.
  std::string text = strerror_r(error_code, buffer, sizeof buffer);
  while (!text.empty()) {
    const unsigned char last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.' && last != 0x7f) break;
    text.pop_back();
  }
  return text;
}

}  // namespace platform
