// The new content of a file as the replace writes it: a text held in memory, or one that is made piece
// by piece as it is written, so that a large file never has to be held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/native.h"

namespace platform {

// How a content is written: the most bytes read or written at once where it is not in memory, and
// how much of a file written in place its redo record counts between two notes of its progress, each
// made durable, so that a large file costs a few notes rather than one for each piece.
struct Pieces {
  std::size_t piece = std::size_t{1} << 20;
  std::uint64_t note_every = std::uint64_t{64} << 20;
};

class Content {
 public:
  // Takes the next piece of the content; false stops it, as a write that failed does.
  using Take = std::function<bool(std::string_view piece)>;

  explicit Content(Pieces pieces) : pieces_(pieces) {}
  virtual ~Content() = default;

  // How many bytes it is.
  virtual std::uint64_t Size() const = 0;
  // The whole of it, where it is in memory.
  virtual std::optional<std::string_view> Whole() const = 0;
  // Hands its bytes to `take` in order, piece by piece; false when `take` stopped it. Raises what
  // making a piece can raise (EReadError, EFOpenError for a source that changed meanwhile).
  virtual bool Produce(const Take& take) const = 0;

  // Writes it into `file` from offset `at`; false when the file system takes fewer bytes.
  bool WriteInto(NativeHandle file, std::uint64_t at = 0) const;

  const Pieces& Chunking() const { return pieces_; }

 private:
  Pieces pieces_;
};

// A content held in memory, written in one call.
class Bytes final : public Content {
 public:
  explicit Bytes(std::string_view bytes, Pieces pieces = {}) : Content(pieces), bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::optional<std::string_view> Whole() const override { return bytes_; }
  bool Produce(const Take& take) const override { return take(bytes_); }

 private:
  std::string_view bytes_;
};

}  // namespace platform
