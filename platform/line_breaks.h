// Line-break adjustment to carriage return + line feed: a lone LF or a lone CR becomes CR LF, a CR LF
// pair stays, every other byte is copied. Nothing is added at the end or removed.
//
// A text that holds a NUL byte is not 8-bit text (UTF-16, a picture, an archive): it is not adjusted,
// since turning its 0A and 0D bytes into pairs would destroy it. The fast forms find the NUL on the
// same pass that finds the breaks. Nor is a text that opens with a UTF-16 or UTF-32 byte order mark,
// NUL or not (OpensWideText).
//
// Text is UTF-8 (or any ASCII-compatible single-byte set), where no byte of a multi-byte character can
// be a CR or an LF, so unlike a double-byte code page no lead byte needs special care.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The most bytes that OpensWideText looks at.
constexpr std::size_t kWideMarkBytes = 4;

// Whether a text that begins with `head` is UTF-16 or UTF-32 by its byte order mark (FF FE, FE FF,
// 00 00 FE FF; FF FE 00 00 begins as FF FE does): its breaks are two or four bytes, and an 0A or 0D
// byte is only part of a unit. A short one of Chinese or emoji holds no NUL byte. `head` is the
// text's first bytes, as many as it has up to kWideMarkBytes; a UTF-8 mark is 8-bit text's own.
bool OpensWideText(std::string_view head);

// How many bytes the adjustment adds to `text`: one per LF without a CR before it and one per CR
// without an LF after it. NUL bytes are not looked for.
std::size_t LineBreakGrowth(std::string_view text);

// What an adjustment into a given room came to.
struct Adjusted {
  // The end of the adjusted text, when all of it was written; nullptr otherwise.
  char* end = nullptr;
  // Why not: a NUL byte was met (true), or the room ran out first (false). The room may so run out
  // before a NUL further on is seen.
  bool nul = false;
};

// Writes the adjusted `text` to `out`, which has `room` bytes and does not overlap `text`. Where the
// text holds a NUL byte or its adjusted form needs more than `room`, `out` holds a part of it.
Adjusted AdjustLineBreaksInto(std::string_view text, char* out, std::size_t room);

// What a file that holds `text` holds once rewritten: the adjusted text, or `text` as it was when it
// is no 8-bit text (a NUL byte, a wide text's mark).
std::string AdjustLineBreaks(std::string_view text);

// The forms of AdjustLineBreaksInto that this processor can run, the one it uses last; so that each
// can be checked, though only one is ever chosen here.
struct LineBreakKernel {
  const char* name;
  Adjusted (*adjust)(std::string_view text, char* out, std::size_t room);
};
std::vector<LineBreakKernel> LineBreakKernels();

// The adjustment of a text that comes in pieces, as a large file is read: each piece is adjusted as it
// comes, and a CR at the end of one piece waits for the next, whose first byte may be its LF. Where
// the text is cut into pieces never changes what the pieces come to.
class LineBreakStream {
 public:
  // The most that adjusting a piece of `size` bytes writes, with the CR that the last one left.
  static constexpr std::size_t Room(std::size_t size) { return 2 * size + 2; }

  // Writes the adjusted `piece` to `out`, which has Room(piece.size()) bytes, and returns the end of
  // what it wrote; nullptr when the piece holds a NUL byte, after which the text is no text.
  char* Next(std::string_view piece, char* out);
  // Ends the text: writes the break that the last piece's CR makes, and returns the end.
  char* End(char* out);

 private:
  bool cr_waits_ = false;
};

// The plain byte-by-byte form of AdjustLineBreaks: the reference that the fast one is checked against.
std::string AdjustLineBreaksReference(std::string_view text);

}  // namespace platform
