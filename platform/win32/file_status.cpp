#include "platform/win32/file_status.h"

#include "platform/win32/wide.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

}  // namespace

void CloseNativeHandle(NativeHandle handle) { ::CloseHandle(handle); }

bool StatusOf(NativeHandle handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  status.volume = info.dwVolumeSerialNumber;
  status.file = Join(info.nFileIndexHigh, info.nFileIndexLow);
  status.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  status.links = info.nNumberOfLinks;
  status.attributes = info.dwFileAttributes;
  status.written = basic.LastWriteTime.QuadPart;
  status.changed = basic.ChangeTime.QuadPart;
  return true;
}

bool IsFolder(const FileStatus& status) { return (status.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsReparsePoint(const FileStatus& status) { return (status.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::wstring PathIn(const Folder& folder, const std::string& name) { return folder.Place().path + Wide(name); }

UniqueHandle OpenPath(const std::wstring& path, unsigned long access, unsigned long share, unsigned long flags) {
  return UniqueHandle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
}

bool IdentityOf(const Folder& folder, const std::string& name, FileId& id) {
  const UniqueHandle handle = OpenPath(PathIn(folder, name), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_FLAG_BACKUP_SEMANTICS);
  FileStatus status;
  if (!handle.Valid() || !StatusOf(handle.Get(), status)) return false;
  id = FileId{status.volume, status.file};
  return true;
}

}  // namespace platform
