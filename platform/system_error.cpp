/*
 * Strips the system's error text of its tail so that a message can go on after it.
 */
#include "platform/system_error.h"

namespace platform {

std::string SysErrorMessage(int error_code) {
  std::string text = SystemText(error_code);
  while (!text.empty()) {
    const unsigned char last = static_cast<unsigned char>(text.back());
    // The unsigned cast keeps UTF-8 bytes; "Denied.\r\n" loses three.
    if (last > ' ' && last != '.' && last != 0x7f) break;
    text.pop_back();
  }
  return text;
}

}  // namespace platform
