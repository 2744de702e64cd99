#include <algorithm>

#include "platform/redo_record.h"

namespace platform {
namespace {

constexpr char kStem[] = ".tavrolin-redo-";

}  // namespace

std::string RedoRecordName(std::uint64_t file) { return kStem + std::to_string(file); }

bool IsRedoRecordName(std::string_view name) {
  if (!name.starts_with(kStem)) return false;
  name.remove_prefix(sizeof kStem - 1);
  if (name.ends_with(kRedoPartSuffix)) name.remove_suffix(sizeof kRedoPartSuffix - 1);
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace platform
