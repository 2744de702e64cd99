#include "platform/win32/wide.h"
#include "tests/support/power_cut.h"
#include "tests/support/win32/win32.h"

namespace test {
namespace {

std::optional<FileLook> Look(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(handle, &info) == 0) return std::nullopt;
  // By its number alone: the tree is on one volume, and wine gives the serial number of the volume
  // through some handles and 0 through others.
  return FileLook{platform::FileId{0, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

}  // namespace

std::optional<FileLook> LookAtHandle(platform::file_calls::HandleId handle) {
  return Look(reinterpret_cast<HANDLE>(handle));
}

std::optional<platform::FileId> LookAtPath(const std::string& path) {
  // No access at all, which no sharing refuses: a record is open for its writer alone.
  const Handle file(::CreateFileW(platform::LongPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return std::nullopt;
  const std::optional<FileLook> look = Look(file.Get());
  if (!look) return std::nullopt;
  return look->id;
}

}  // namespace test
