#include "platform/in_place.h"

#include <string>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/redo_record.h"

namespace platform {

void WriteInPlace(SourceFile& source, const Content& bytes) {
  // The record's text first, made from the file while it is still held, then the room: a full disk
  // fails before any byte changes either way, and the record notes the file as its reserved room
  // left it.
  RedoRecord record(source, bytes);
  std::string whole;
  if (!record.Made() && !bytes.Whole()) {
    whole.reserve(static_cast<std::size_t>(bytes.Size()));
    if (!bytes.Produce([&](std::string_view piece) {
          whole += piece;
          return true;
        })) {
      throw StreamWriteError();
    }
  }
  const Bytes made(whole, bytes.Chunking());
  const Content& text = record.Made() || bytes.Whole() ? bytes : made;
  UniqueHandle file = OpenForWriting(source);
  if (!ReserveSpace(file.Get(), text.Size())) throw StreamWriteError();
  record.Complete(file.Get());
  // From here on a failure leaves the record, from which the next walk finishes the file.
  const bool written = record.Made() ? record.CopyInto(file.Get(), text)
                                     : text.WriteInto(file.Get()) && CutAt(file.Get(), text.Size());
  if (!written || !CloseChecked(file)) throw StreamWriteError();
  record.Finished();
}

}  // namespace platform
