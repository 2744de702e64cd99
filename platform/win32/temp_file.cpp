#include "platform/win32/temp_file.h"

#include "platform/win32/file_status.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

constexpr char kTempStem[] = ".tavrolin-";
constexpr char kTempSuffix[] = ".tmp";  // fixed, so a leftover never ends in a source file's ending
constexpr int kTempTries = 100;

std::uint64_t Ticks() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}

}  // namespace

TempNames::TempNames() : pid_(::GetCurrentProcessId()), serial_(Ticks()) {}

std::string TempNames::Next() { return kTempStem + std::to_string(pid_) + '-' + std::to_string(serial_++) + kTempSuffix; }

TempFile::TempFile(const Folder& folder, TempNames& names) {
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    if (Create(folder, names.Next())) return;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return;
  }
}

bool TempFile::Create(const Folder& folder, const std::string& name) {
  path_ = PathIn(folder, name);
  // Deleting it is part of the access: a file that could not be removed would be left behind.
  handle_.Reset(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  ours_ = handle_.Valid();
  return ours_;
}

TempFile::~TempFile() {
  if (!ours_) return;
  // Through the handle where it is still open, so that only the file this made is removed.
  if (handle_.Valid()) {
    FILE_DISPOSITION_INFO remove{TRUE};
    if (::SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &remove, sizeof remove)) return;
  }
  handle_.Reset();
  ::DeleteFileW(path_.c_str());
}

}  // namespace platform
