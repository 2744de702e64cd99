#include "platform/win32/in_place.h"

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/redo_record.h"
#include "platform/win32/file_status.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

// Opens the file that `source` held for writing, for this program alone: the system refuses the
// open while any other program has the file open, and every other program's open until it is
// closed. The file opened must still be the one that was read, as it was read.
UniqueHandle OpenForWriting(SourceFile& source) {
  const FileRef& file = source.Ref();
  source.CheckUnchanged();
  source.Release();
  UniqueHandle handle = OpenFile(PathIn(file.folder, file.name), GENERIC_READ | GENERIC_WRITE, 0);
  if (!handle.Valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) throw FileInUseError(file.path);
    throw FileCreateError(file.path, static_cast<int>(error));
  }
  FileStatus now;
  if (!StatusOf(handle.Get(), now) || !source.Matches(now)) throw FileChangedError(file.path);
  return handle;
}

}  // namespace

void WriteInPlace(SourceFile& source, std::string_view bytes) {
  UniqueHandle handle = OpenForWriting(source);
  // Room first, then the record: a full disk fails before any byte changes either way, and the
  // record knows the file as its reserved room left it.
  if (!ReserveSpace(handle.Get(), bytes.size())) throw StreamWriteError();
  RedoRecord record(source, handle.Get(), bytes);
  // From here on a failure leaves the record, from which the next walk finishes the file.
  const bool written = record.Made() ? record.CopyInto(handle.Get(), bytes)
                                     : WriteAll(handle.Get(), bytes) && CutAt(handle.Get(), bytes.size());
  if (!written || !CloseChecked(handle)) throw StreamWriteError();
  record.Finished();
}

}  // namespace platform
