#include "platform/win32/wide.h"
#include "tests/support/power_cut.h"
#include "tests/support/win32/win32.h"

namespace test {
namespace {

std::optional<FileLook> Look(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(handle, &info) == 0) return std::nullopt;
  return FileLook{platform::FileId{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

}  // namespace

std::optional<FileLook> LookAtHandle(platform::file_calls::HandleId handle) {
  return Look(reinterpret_cast<HANDLE>(handle));
}

std::optional<platform::FileId> LookAtPath(const std::string& path) {
  const Handle file(::CreateFileW(platform::LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return std::nullopt;
  const std::optional<FileLook> look = Look(file.Get());
  if (!look) return std::nullopt;
  return look->id;
}

}  // namespace test
