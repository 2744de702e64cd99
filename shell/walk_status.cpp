#include "shell/walk_status.h"

namespace shell {

std::string WalkStatus(std::size_t rewritten) {
  const std::string digits = std::to_string(rewritten);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return "Rewriting... " + grouped;
}

}  // namespace shell
