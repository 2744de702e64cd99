#include "platform/name_store.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// A small folder's names take a small block; a large one's blocks grow to where the room a new
// block leaves unused, and the list of blocks, cost next to nothing.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

}  // namespace

NameStore::Place NameStore::Add(std::string_view name) {
  const std::size_t need = name.size() + 1;
  if (blocks_.empty() || size_ - used_ < need) {
    // No name is longer than a block's offsets reach: a system's names are at most some hundred bytes.
    size_ = static_cast<std::uint32_t>(std::max(need, blocks_.empty() ? kFirstBlock : std::min<std::size_t>(2 * size_, kLargestBlock)));
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, name.data(), name.size());
  at[name.size()] = '\0';
  const Place place = (static_cast<Place>(blocks_.size() - 1) << kOffsetBits) | used_;
  used_ += static_cast<std::uint32_t>(need);
  return place;
}

void NameStore::Trim() {
  if (blocks_.empty() || used_ == size_) return;
  auto trimmed = std::make_unique_for_overwrite<char[]>(used_);
  std::memcpy(trimmed.get(), blocks_.back().get(), used_);
  blocks_.back() = std::move(trimmed);
  size_ = used_;
}

void NameStore::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = size_ = 0;
}

}  // namespace platform
