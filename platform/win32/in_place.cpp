#include "platform/in_place.h"

#include "platform/exceptions.h"
#include "platform/win32/file_status.h"
#include "platform/win32/windows.h"

namespace platform {

// For this program alone: the system refuses the open while any other program has the file open,
// and every other program's open until it is closed.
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

// The system gives back the room reserved past a file's end when its handle is closed.
void GiveBackRoom(NativeHandle /*file*/, const SourceFile& /*source*/, std::uint64_t /*reserved*/) {}

// A write takes nothing from a file here: its attributes, security and streams stay as they are.
std::optional<Failure> NoteWhatAWriteTakes(const SourceFile& /*source*/, std::string& taken) {
  taken.clear();
  return std::nullopt;
}
int GiveBackRefused(std::string_view /*taken*/) { return 0; }
int GiveBackWhatAWriteTook(NativeHandle /*file*/, std::string_view /*taken*/) { return 0; }

}  // namespace platform
