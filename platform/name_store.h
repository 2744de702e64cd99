// Names kept one after another, each ended by a NUL, in blocks that never move once written: a
// listing of millions of names grows without a second copy of what it holds at any moment, and
// costs little beyond the names themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform {

class NameStore {
 public:
  // Where a name is kept: its block and its place in it. Fits in 48 bits.
  using Place = std::uint64_t;

  // Keeps a copy of `name`, which holds no NUL, and says where.
  Place Add(std::string_view name);
  // The name kept at `at`, ended by a NUL.
  const char* At(Place at) const { return blocks_[at >> kOffsetBits].get() + (at & kOffsetMask); }
  // Gives back what the last block does not use, once no name is to be added for a while.
  void Trim();
  void Clear();

 private:
  static constexpr int kOffsetBits = 24;
  static constexpr Place kOffsetMask = (Place{1} << kOffsetBits) - 1;

  std::vector<std::unique_ptr<char[]>> blocks_;
  // Of the last block. Small, since a walk keeps a listing for every folder it is in, however deep.
  std::uint32_t used_ = 0;
  std::uint32_t size_ = 0;
};

}  // namespace platform
