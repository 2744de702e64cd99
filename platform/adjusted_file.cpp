#include "platform/adjusted_file.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/line_breaks.h"

namespace platform {
namespace {

struct Pumped {
  ScannedText text;
  bool stopped = false;  // the taker stopped it
};

// Reads the file a piece at a time from its start, up to `length` bytes where that is given and
// else to its end, and hands each piece's adjusted form to `take`, where there is one.
Pumped Pump(const SourceFile& source, std::size_t piece, std::optional<std::uint64_t> length, const Content::Take* take) {
  std::string in(piece, '\0'), out(LineBreakStream::Room(piece), '\0');
  LineBreakStream stream;
  // The text's first bytes, however short the first reads come, for its mark.
  std::string head;
  Pumped pumped;
  ScannedText& text = pumped.text;
  const auto hand = [&](const char* end) {
    const auto n = static_cast<std::size_t>(end - out.data());
    text.adjusted += n;
    pumped.stopped = take != nullptr && n > 0 && !(*take)(std::string_view(out.data(), n));
    return !pumped.stopped;
  };
  for (;;) {
    std::size_t want = piece;
    if (length) {
      if (text.length == *length) break;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, *length - text.length));
    }
    std::size_t got = 0;
    if (!ReadSomeAt(source.Handle(), in.data(), want, text.length, got)) throw StreamReadError();
    if (got == 0) break;
    text.length += got;
    if (head.size() < kWideMarkBytes) {
      head.append(in.data(), std::min(got, kWideMarkBytes - head.size()));
      if (OpensWideText(head)) {
        text.not_text = true;
        return pumped;
      }
    }
    const char* end = stream.Next(std::string_view(in.data(), got), out.data());
    if (end == nullptr) {
      text.not_text = true;
      return pumped;
    }
    if (!hand(end)) return pumped;
    // Held, the file cannot have grown since it was looked at, and a read that would only meet its
    // end is spared.
    if (!length && source.Held() && text.length == source.Size()) break;
  }
  hand(stream.End(out.data()));
  return pumped;
}

}  // namespace

ScannedText ScanAdjusted(const SourceFile& source, std::size_t piece) { return Pump(source, piece, std::nullopt, nullptr).text; }

bool AdjustedFile::Produce(const Take& take) const {
  const Pumped pumped = Pump(source_, Chunking().piece, scanned_.length, &take);
  if (pumped.stopped) return false;
  const ScannedText& now = pumped.text;
  if (now.not_text || now.length != scanned_.length || now.adjusted != scanned_.adjusted) {
    throw FileInUseError(source_.Ref().path);
  }
  return true;
}

}  // namespace platform
