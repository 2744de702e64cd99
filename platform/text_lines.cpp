#include "platform/text_lines.h"

#include "platform/exceptions.h"
#include "platform/line_breaks.h"

namespace platform {
namespace {

constexpr std::size_t kKeptBuffer = std::size_t{64} << 20;

}  // namespace

TStrings::TStrings(std::size_t capacity) : capacity_(capacity) {}

void TStrings::SetText(std::string text) {
  if (text.size() > capacity_) throw MemoCapacityError();
  text_ = std::move(text);
}

SourceFile TStrings::LoadFromFile(const FileRef& file) {
  SourceFile source(file);
  if (source.Size() > capacity_) throw MemoCapacityError();
  source.ReadToEnd(raw_);
  Adjust(raw_, next_);
  text_.swap(next_);
  for (std::string* buffer : {&raw_, &next_}) {
    if (buffer->capacity() > kKeptBuffer) std::string().swap(*buffer);
  }
  return source;
}

void TStrings::Adjust(const std::string& raw, std::string& out) const {
  // Source text grows by far less than an eighth (one byte a line), so one pass into that much room
  // does; only when it does not fit (short lines, lone breaks) is the exact size counted first.
  out.resize(std::min(capacity_, raw.size() + raw.size() / 8 + 64));
  if (const char* end = AdjustLineBreaksInto(raw, out.data(), out.size())) {
    out.resize(static_cast<std::size_t>(end - out.data()));
    return;
  }
  const std::size_t exact = raw.size() + LineBreakGrowth(raw);
  if (exact > capacity_) throw MemoCapacityError();
  std::string().swap(out);  // a fresh buffer of the exact size, not the string's doubling
  out.resize(exact);
  // Room of the exact size that still does not take the text would mean a cut text: never save one.
  if (AdjustLineBreaksInto(raw, out.data(), out.size()) != out.data() + out.size()) throw MemoCapacityError();
}

void TStrings::SaveToFile(SourceFile& file) { replacer_.Replace(file, text_); }

}  // namespace platform
