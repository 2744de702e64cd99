/*
 * Renames and removes a file only through a handle opened on it whose volume serial and file index
 * match the file meant. OpenToMove opens with delete rights and full sharing and compares that id;
 * PutBack and RemoveIfStill build on it, and RenameTo moves the open file without replacing
 * another. IdAt reads the id with attribute rights alone.
 */
#include "platform/win32/renames.h"

#include "platform/win32/file_status.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {

// The path is whole: wine takes a bare name against the working folder, not the file's own, as
// Windows does.
bool RenameTo(NativeHandle handle, const std::wstring& path) {
  // FILE_RENAME_INFO already holds one WCHAR of FileName, so the zero-filled buffer leaves room
  // for a terminating zero after the path.
  std::string buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t), '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // A file already at `path` makes the call fail rather than be overwritten.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  // In bytes: a 10-character path gives 20.
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  path.copy(rename->FileName, path.size());
  return sys::SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

std::optional<FileId> IdAt(const std::wstring& path) {
  const UniqueHandle handle = OpenPath(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  FileStatus status;
  if (!handle.Valid() || !StatusOf(handle.Get(), status)) return std::nullopt;
  return FileId{status.volume, status.file};
}

UniqueHandle OpenToMove(const std::wstring& path, const FileId& id) {
  UniqueHandle handle = OpenPath(path, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  FileStatus status;
  if (!handle.Valid() || !StatusOf(handle.Get(), status) || FileId{status.volume, status.file} != id) return {};
  return handle;
}

bool PutBack(const std::wstring& from, const FileId& id, const std::wstring& to) {
  const UniqueHandle handle = OpenToMove(from, id);
  return handle.Valid() && RenameTo(handle.Get(), to);
}

bool RemoveIfStill(const std::wstring& path, const FileId& id) {
  const UniqueHandle handle = OpenToMove(path, id);
  // An open that failed on the very file, still there, gives false; IdAt finding nothing, or
  // another id, gives true.
  if (!handle.Valid()) return IdAt(path) != id;  // gone, or another file: nothing of it to remove
  FILE_DISPOSITION_INFO remove{TRUE};
  // The file goes when this handle, the last one this function holds, closes on return.
  return sys::SetFileInformationByHandle(handle.Get(), FileDispositionInfo, &remove, sizeof remove) != 0;
}

}  // namespace platform
