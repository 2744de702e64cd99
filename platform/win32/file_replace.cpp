#include "platform/file_replace.h"

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/program_path.h"
#include "platform/win32/file_status.h"
#include "platform/win32/in_place.h"
#include "platform/win32/temp_file.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

// The attributes that a new file takes over; read-only never comes this far.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A folder that may not take a new entry from this user.
bool TakesNoEntry(DWORD error) { return error == ERROR_ACCESS_DENIED; }

std::optional<FileId> OwnExecutable() {
  try {
    const UniqueHandle exe = OpenPath(LongPath(ProgramPath()), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    FileStatus status;
    if (exe.Valid() && StatusOf(exe.Get(), status)) return FileId{status.volume, status.file};
  } catch (const Exception&) {
    // No path for the program: nothing to compare with, as when the system cannot say.
  }
  return std::nullopt;
}

// Gives the new file the attributes of the old one. The system's replace carries them too, but not
// everywhere (wine does not), and a hidden file must not come out visible.
bool CarryAttributes(const TempFile& temp, const FileStatus& old) {
  const DWORD carried = old.attributes & kCarriedAttributes;
  if (carried == 0) return true;
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = carried;
  return ::SetFileInformationByHandle(temp.Handle(), FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

struct FileReplacer::State {
  TempNames names;
};

namespace {

// Returns false, having changed nothing, when the folder takes no new entry.
bool WriteThroughTemp(FileReplacer::State& state, SourceFile& source, std::string_view bytes) {
  const FileRef& file = source.Ref();
  TempFile temp(file.folder, state.names);
  if (!temp.Valid()) {
    const DWORD error = ::GetLastError();
    if (TakesNoEntry(error)) return false;
    throw FileCreateError(file.path, static_cast<int>(error));
  }
  if (!WriteAll(temp.Handle(), bytes)) throw StreamWriteError();
  if (!CarryAttributes(temp, source.Status())) throw FileCreateError(file.path, static_cast<int>(::GetLastError()));
  temp.Close();

  source.CheckUnchanged();
  // The replace gives the new file the old one's security, its other data streams and its creation
  // time, and takes its name, while the old one is still held: no other program can write it until
  // it is gone.
  const std::wstring target = PathIn(file.folder, file.name);
  if (!::ReplaceFileW(target.c_str(), temp.Path().c_str(), nullptr, 0, nullptr, nullptr)) {
    const DWORD error = ::GetLastError();
    // Another program holds the file open in a way that lets no name of it be removed.
    if (error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_SHARING_VIOLATION) throw FileInUseError(file.path);
    throw FileCreateError(file.path, static_cast<int>(error));
  }
  temp.Gone();
  return true;
}

}  // namespace

FileReplacer::FileReplacer() : state_(std::make_unique<State>()), protected_(OwnExecutable()) {}

FileReplacer::~FileReplacer() = default;

void FileReplacer::Replace(SourceFile& source, std::string_view bytes) {
  const FileStatus& old = source.Status();
  const FileRef& file = source.Ref();
  // The running program cannot be written on Windows either; the system's word for that.
  if (protected_ && *protected_ == FileId{old.volume, old.file}) throw FileCreateError(file.path, ERROR_SHARING_VIOLATION);
  // The replace would take a read-only file's place like any other's: the attribute is the file's
  // own refusal, and holds for the administrator too.
  if ((old.attributes & FILE_ATTRIBUTE_READONLY) != 0) throw FileCreateError(file.path, ERROR_ACCESS_DENIED);
  if (old.links > 1 || !WriteThroughTemp(*state_, source, bytes)) WriteInPlace(source, bytes);
}

}  // namespace platform
