#include "platform/text_lines.h"

#include "platform/exceptions.h"
#include "platform/line_breaks.h"
#include "platform/replace_stage.h"

namespace platform {
namespace {

constexpr std::size_t kKeptBuffer = std::size_t{64} << 20;

}  // namespace

TStrings::TStrings(std::size_t capacity, Streaming streaming) : capacity_(capacity), streaming_(streaming) {}

void TStrings::SetText(std::string text) {
  if (text.size() > capacity_) throw MemoCapacityError();
  text_ = std::move(text);
  scanned_.reset();
}

LoadedFile TStrings::LoadFromFile(const FileRef& file) { return Load(file, nullptr); }

LoadedFile TStrings::LoadFromFile(const FileRef& file, ReplaceStage& stage) { return Load(file, &stage); }

LoadedFile TStrings::Load(const FileRef& file, ReplaceStage* stage) {
  std::optional<SourceFile> source = SourceFile::Open(file);
  if (!source) return {Loaded::kNoFile, std::nullopt};
  if (source->Size() > capacity_) throw MemoCapacityError();
  const bool whole = source->Size() <= streaming_.whole_up_to;
  if (stage != nullptr) stage->BeforeReading(source->Size(), whole);
  if (!whole) {
    if (!Scan(*source)) return {Loaded::kNotText, std::nullopt};
    return {Loaded::kText, std::move(source)};
  }
  source->ReadToEnd(raw_);
  bool text = Adjust(raw_, next_);
  // Only a text is brought up to where it is written; then what was read may be another file.
  if (text && source->BringUp()) {
    source->ReadToEnd(raw_);
    text = Adjust(raw_, next_);
  }
  if (text) {
    text_.swap(next_);
    scanned_.reset();
  }
  for (std::string* buffer : {&raw_, &next_}) {
    if (buffer->capacity() > kKeptBuffer) std::string().swap(*buffer);
  }
  if (!text) return {Loaded::kNotText, std::nullopt};
  return {Loaded::kText, std::move(source)};
}

bool TStrings::Scan(SourceFile& source) {
  ScannedText scanned = ScanAdjusted(source, streaming_.pieces.piece);
  // Only a text is brought up to where it is written, as a file loaded whole is.
  if (!scanned.not_text && source.BringUp()) scanned = ScanAdjusted(source, streaming_.pieces.piece);
  if (scanned.not_text) return false;
  if (scanned.adjusted > capacity_) throw MemoCapacityError();
  std::string().swap(text_);
  scanned_ = scanned;
  return true;
}

bool TStrings::Adjust(const std::string& raw, std::string& out) const {
  if (OpensWideText(raw)) return false;
  // Source text grows by far less than an eighth (one byte a line), so one pass into that much room
  // does; only when it does not fit (short lines, lone breaks) is the exact size counted first.
  out.resize(std::min(capacity_, raw.size() + raw.size() / 8 + 64));
  Adjusted adjusted = AdjustLineBreaksInto(raw, out.data(), out.size());
  if (adjusted.end != nullptr) {
    out.resize(static_cast<std::size_t>(adjusted.end - out.data()));
    return true;
  }
  if (adjusted.nul) return false;
  const std::size_t exact = raw.size() + LineBreakGrowth(raw);
  if (exact > capacity_) {
    // Over the capacity, unless it is not text at all: that is looked for past where the room ran out.
    if (std::string_view(raw).find('\0') != std::string_view::npos) return false;
    throw MemoCapacityError();
  }
  std::string().swap(out);  // a fresh buffer of the exact size, not the string's doubling
  out.resize(exact);
  adjusted = AdjustLineBreaksInto(raw, out.data(), out.size());
  if (adjusted.nul) return false;
  // Room of the exact size that still does not take the text would mean a cut text: never save one.
  if (adjusted.end != out.data() + out.size()) throw MemoCapacityError();
  return true;
}

namespace {

// Hands `use` the new content of `file`: the text, or, for a file loaded in pieces, its adjusted
// bytes made from the file as they are written.
template <typename Use>
void WithContent(const SourceFile& file, const std::optional<ScannedText>& scanned, std::string_view text,
                 const Pieces& pieces, Use use) {
  if (scanned) {
    use(AdjustedFile(file, *scanned, pieces));
  } else {
    use(Bytes(text, pieces));
  }
}

}  // namespace

void TStrings::SaveToFile(SourceFile& file) {
  WithContent(file, scanned_, text_, streaming_.pieces, [&](const Content& content) { replacer_.Replace(file, content); });
}

void TStrings::SaveToFile(SourceFile&& file, ReplaceStage& stage) {
  // A file loaded in pieces goes in at once, made from `file` as it is written: it is not moved.
  WithContent(file, scanned_, text_, streaming_.pieces,
              [&](const Content& content) { stage.Add(std::move(file), content); });
}

}  // namespace platform
