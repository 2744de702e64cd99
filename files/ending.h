// Which files the walk hands to the rewrite: those whose full path ends in the typed ending.
#pragma once

#include <string_view>

namespace files {

// True when `ending` is exactly three characters (UTF-8 code points) and `path` ends in its bytes,
// case and all. No dot is needed, and any other length, the empty ending too, selects nothing.
bool EndsInEnding(std::string_view path, std::string_view ending);

}  // namespace files
