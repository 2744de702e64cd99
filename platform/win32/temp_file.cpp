#include "platform/win32/temp_file.h"

#include "platform/redo_record.h"
#include "platform/win32/file_status.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

constexpr int kTempTries = 100;

}  // namespace

std::uint64_t ThisProcessNumber() { return ::GetCurrentProcessId(); }

TempFile::TempFile(const Folder& folder, TempNames& names) {
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    if (Create(folder, names.Next())) return;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return;
  }
}

bool TempFile::Create(const Folder& folder, const std::string& name) {
  name_ = name;
  path_ = PathIn(folder, name);
  // Deleting it is part of the access: a file that could not be removed would be left behind.
  handle_.Reset(sys::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle_.Valid()) return false;
  FileStatus status;
  if (!StatusOf(handle_.Get(), status)) {
    // A file that cannot say which it is could not be told again once closed: none is made.
    const DWORD error = ::GetLastError();
    FILE_DISPOSITION_INFO remove{TRUE};
    sys::SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &remove, sizeof remove);
    handle_.Reset();
    ::SetLastError(error);
    return false;
  }
  id_ = FileId{status.volume, status.file};
  ours_ = true;
  return true;
}

TempFile::~TempFile() {
  if (!ours_) return;
  // Through a handle, so that only the file this made is removed, never another that took its name.
  if (!handle_.Valid()) {
    handle_ = OpenPath(path_, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    FileStatus status;
    if (!handle_.Valid() || !StatusOf(handle_.Get(), status) || FileId{status.volume, status.file} != id_) return;
  }
  FILE_DISPOSITION_INFO remove{TRUE};
  sys::SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &remove, sizeof remove);
}

}  // namespace platform
