#include "platform/in_place.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/redo_record.h"

namespace platform {
namespace {

// The room reserved for the new text, given back when the write fails before the file's first byte
// changes: the file then keeps its old text, and its old size on the disk too.
class ReservedRoom {
 public:
  ReservedRoom(NativeHandle file, const SourceFile& source, std::uint64_t size) : file_(file), source_(source), size_(size) {}
  ReservedRoom(const ReservedRoom&) = delete;
  ReservedRoom& operator=(const ReservedRoom&) = delete;
  ~ReservedRoom() {
    if (!taken_) GiveBackRoom(file_, source_, size_);
  }
  // The copy begins: its failure leaves the file to its record, room and all.
  void Taken() { taken_ = true; }

 private:
  NativeHandle file_;
  const SourceFile& source_;
  std::uint64_t size_;
  bool taken_ = false;
};

// What the writes take from the file, given back where the write fails, whatever the failure: the
// file would be left without it. Where the copy had begun, the record gives it back too.
class TakenBack {
 public:
  TakenBack(NativeHandle file, std::string_view taken) : file_(file), taken_(taken) {}
  TakenBack(const TakenBack&) = delete;
  TakenBack& operator=(const TakenBack&) = delete;
  ~TakenBack() {
    if (!given_) GiveBackWhatAWriteTook(file_, taken_);
  }
  // Once the last byte is in: 0, or the system's code.
  int Now() {
    given_ = true;
    return GiveBackWhatAWriteTook(file_, taken_);
  }

 private:
  NativeHandle file_;
  std::string_view taken_;
  bool given_ = false;
};

}  // namespace

void WriteInPlace(SourceFile& source, const Content& bytes, std::string_view taken) {
  // A text made in pieces goes into its record first, made from the file while it is still held.
  std::optional<RedoRecord> record;
  std::string whole;
  if (!bytes.Whole()) {
    record.emplace(source, bytes, taken);
    if (!record->Made()) {
      whole.reserve(static_cast<std::size_t>(bytes.Size()));
      if (!bytes.Produce([&](std::string_view piece) {
            whole += piece;
            return true;
          })) {
        throw StreamWriteError();
      }
    }
  }
  const Bytes made(whole, bytes.Chunking());
  const Content& text = !record || record->Made() ? bytes : made;
  UniqueHandle file = OpenForWriting(source);
  // Before the room, so that it is given back after the room, whose giving back takes it too.
  TakenBack taken_back(file.Get(), taken);
  ReservedRoom room(file.Get(), source, text.Size());
  // Room before the record is complete: a full disk fails before any byte changes either way, and
  // the record knows the file as its reserved room left it.
  if (!ReserveSpace(file.Get(), text.Size())) throw StreamWriteError();
  if (record) {
    record->Complete(file.Get());
  } else {
    record.emplace(source, file.Get(), text, taken);
  }
  // From here on a failure leaves the record, from which the next walk finishes the file.
  room.Taken();
  const bool written = record->Made() ? record->CopyInto(file.Get(), text)
                                      : text.WriteInto(file.Get()) && CutAt(file.Get(), text.Size());
  if (!written) throw StreamWriteError();
  // After the last write, which would take it again, and on the disk with the text before the record,
  // which carries it until then, goes.
  if (const int error = taken_back.Now(); error != 0) throw FileCreateError(source.Ref().path, error);
  if (!taken.empty() && record->Made() && !SyncFile(file.Get())) throw StreamWriteError();
  if (!CloseChecked(file)) throw StreamWriteError();
  record->Finished();
}

}  // namespace platform
