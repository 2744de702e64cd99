#include "files/ending.h"

#include <algorithm>

namespace files {
namespace {

constexpr std::size_t kEndingLength = 3;

std::size_t CodePoints(std::string_view text) {
  // Every byte that does not continue a multi-byte character starts one.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

bool EndsInEnding(std::string_view path, std::string_view ending) {
  return CodePoints(ending) == kEndingLength && path.ends_with(ending);
}

}  // namespace files
