#include "platform/in_place.h"

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/redo_record.h"

namespace platform {

void WriteInPlace(SourceFile& source, std::string_view bytes) {
  UniqueHandle file = OpenForWriting(source);
  // Room first, then the record: a full disk fails before any byte changes either way, and the
  // record knows the file as its reserved room left it.
  if (!ReserveSpace(file.Get(), bytes.size())) throw StreamWriteError();
  RedoRecord record(source, file.Get(), bytes);
  // From here on a failure leaves the record, from which the next walk finishes the file.
  const bool written = record.Made() ? record.CopyInto(file.Get(), bytes)
                                     : WriteAll(file.Get(), bytes) && CutAt(file.Get(), bytes.size());
  if (!written || !CloseChecked(file)) throw StreamWriteError();
  record.Finished();
}

}  // namespace platform
