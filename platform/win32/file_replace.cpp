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

// Renames the open file `handle` to `name` in its own folder, never over another file.
bool RenameInItsFolder(HANDLE handle, const std::wstring& name) {
  std::string buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t), '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;  // with a bare name: the same folder
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  name.copy(rename->FileName, name.size());
  return ::SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

// Puts the new file in the old one's place by renames, where the system's replace fails on a path
// that it should take: wine's makes a name of its own that may not pass MAX_PATH. The old file is
// moved aside through a handle of its own, so that only the file that was read can go; the new one
// takes its name, and the old one is removed. A failure in between puts the old one back. The new
// file keeps the attributes given to it, and takes the folder's security, as any new file does.
void SwapIn(const TempFile& temp, const SourceFile& source, TempNames& names) {
  const FileRef& file = source.Ref();
  const std::wstring target = PathIn(file.folder, file.name);
  const UniqueHandle old = OpenPath(target, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE);
  FileStatus status;
  if (!old.Valid() || !StatusOf(old.Get(), status) || !source.IsTheFile(status)) throw FileInUseError(file.path);
  if (!RenameInItsFolder(old.Get(), Wide(names.Next()))) throw FileCreateError(file.path, static_cast<int>(::GetLastError()));
  if (!::MoveFileExW(temp.Path().c_str(), target.c_str(), 0)) {
    const DWORD error = ::GetLastError();
    RenameInItsFolder(old.Get(), Wide(file.name));
    throw FileCreateError(file.path, static_cast<int>(error));
  }
  FILE_DISPOSITION_INFO remove{TRUE};
  ::SetFileInformationByHandle(old.Get(), FileDispositionInfo, &remove, sizeof remove);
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
    SwapIn(temp, source, state.names);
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
