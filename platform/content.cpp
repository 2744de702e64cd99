/*
 * Writes a content into a file from an offset: in one call when it is held whole, else piece by
 * piece as it is produced.
 */
#include "platform/content.h"

#include "platform/file_io.h"

namespace platform {

bool Content::WriteInto(NativeHandle file, std::uint64_t at) const {
  if (const std::optional<std::string_view> whole = Whole()) return WriteAll(file, *whole, at);
  return Produce([&](std::string_view piece) {
    if (!WriteAll(file, piece, at)) return false;
    // Moves past each piece, so the next lands right after it.
    at += piece.size();
    return true;
  });
}

}  // namespace platform
