#include "shell/walk_status.h"

namespace shell {

std::string GroupedCount(std::size_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string WalkStatus(std::size_t rewritten) { return "Rewriting... " + GroupedCount(rewritten); }

}  // namespace shell
