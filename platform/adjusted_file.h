// A file's text adjusted piece by piece as it is read, for a file too large to hold whole: looked
// through once to learn what it comes to, then adjusted again as its new content is written.
#pragma once

#include <cstdint>

#include "platform/content.h"
#include "platform/file_read.h"

namespace platform {

// What a file's text came to.
struct ScannedText {
  std::uint64_t length = 0;    // the bytes read
  std::uint64_t adjusted = 0;  // the bytes of their adjusted form
  bool not_text = false;       // a NUL byte or a wide text's mark was met, where the reading stopped
};

// Reads the file that `source` holds from its start to its end, a piece at a time, adjusting each
// piece, and tells what it came to. A file that grows meanwhile is read to its new end, as
// SourceFile::ReadToEnd reads it. Raises EReadError when a read fails.
ScannedText ScanAdjusted(const SourceFile& source, std::size_t piece);

// The adjusted text of the file that `source` holds, as ScanAdjusted found it, made as it is
// written. The file must still be what was scanned: a file whose bytes differ (another program
// wrote it, as a file that the system holds no writer off can be) raises EFOpenError, as the last
// look before its replace does.
class AdjustedFile final : public Content {
 public:
  AdjustedFile(const SourceFile& source, const ScannedText& scanned, Pieces pieces)
      : Content(pieces), source_(source), scanned_(scanned) {}

  std::uint64_t Size() const override { return scanned_.adjusted; }
  std::optional<std::string_view> Whole() const override { return std::nullopt; }
  bool Produce(const Take& take) const override;

 private:
  const SourceFile& source_;
  ScannedText scanned_;
};

}  // namespace platform
