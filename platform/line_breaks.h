// Line-break adjustment to carriage return + line feed: a lone LF or a lone CR becomes CR LF, a CR LF
// pair stays, every other byte is copied. Nothing is added at the end or removed.
//
// Text is UTF-8 (or any ASCII-compatible single-byte set), where no byte of a multi-byte character can
// be a CR or an LF, so unlike a double-byte code page no lead byte needs special care.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How many bytes the adjustment adds to `text`: one per LF without a CR before it and one per CR
// without an LF after it.
std::size_t LineBreakGrowth(std::string_view text);

// Writes the adjusted `text` to `out`, which has `room` bytes and does not overlap `text`. Returns the
// end of what was written, or nullptr when the adjusted text needs more than `room`; `out` then holds
// a part of it.
char* AdjustLineBreaksInto(std::string_view text, char* out, std::size_t room);

std::string AdjustLineBreaks(std::string_view text);

// The forms of AdjustLineBreaksInto that this processor can run, the one it uses last; so that each
// can be checked, though only one is ever chosen here.
struct LineBreakKernel {
  const char* name;
  char* (*adjust)(std::string_view text, char* out, std::size_t room);
};
std::vector<LineBreakKernel> LineBreakKernels();

// The plain byte-by-byte form of the same rule: the reference that the fast one is checked against.
std::string AdjustLineBreaksReference(std::string_view text);

}  // namespace platform
