#include "platform/text_lines.h"

#include "platform/exceptions.h"
#include "platform/file_read.h"
#include "platform/line_breaks.h"

namespace platform {
namespace {

constexpr std::size_t kRawKept = std::size_t{64} << 20;

}  // namespace

TStrings::TStrings(std::size_t capacity) : capacity_(capacity), writer_(Writer::OfThisProcess()) {}

void TStrings::SetText(std::string text) {
  if (text.size() > capacity_) throw MemoCapacityError();
  text_ = std::move(text);
}

void TStrings::LoadFromFile(const std::string& path) {
  const OpenedFile file = OpenForReading(path);
  if (static_cast<std::size_t>(file.status.st_size) > capacity_) throw MemoCapacityError();
  ReadToEnd(file, raw_);
  const std::size_t adjusted = raw_.size() + LineBreakGrowth(raw_);
  if (adjusted > capacity_) throw MemoCapacityError();
  text_.resize(adjusted);
  AdjustLineBreaksInto(raw_, text_.data());
  if (raw_.capacity() > kRawKept) std::string().swap(raw_);
}

void TStrings::SaveToFile(const std::string& path) const { ReplaceFileContent(path, text_, writer_); }

}  // namespace platform
