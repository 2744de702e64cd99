#include "platform/in_place.h"

#include <optional>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/redo_record.h"

namespace platform {

void WriteInPlace(SourceFile& source, const Content& bytes) {
  // A text made in pieces goes into its record first, made from the file while it is still held.
  std::optional<RedoRecord> record;
  std::string whole;
  if (!bytes.Whole()) {
    record.emplace(source, bytes);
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
  // Room before the record is complete: a full disk fails before any byte changes either way, and
  // the record knows the file as its reserved room left it.
  if (!ReserveSpace(file.Get(), text.Size())) throw StreamWriteError();
  if (record) {
    record->Complete(file.Get());
  } else {
    record.emplace(source, file.Get(), text);
  }
  // From here on a failure leaves the record, from which the next walk finishes the file.
  const bool written = record->Made() ? record->CopyInto(file.Get(), text)
                                      : text.WriteInto(file.Get()) && CutAt(file.Get(), text.Size());
  if (!written || !CloseChecked(file)) throw StreamWriteError();
  record->Finished();
}

}  // namespace platform
