// The system-neutral helpers over Win32's wide-character calls. Every path goes to the system in its
// "\\?\" form, so that trees deeper than MAX_PATH and names that Win32 would otherwise take apart
// ("nul.php", a trailing dot) are made, read and removed like any other.
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "platform/win32/wide.h"
#include "tests/support/support.h"
#include "tests/support/win32/win32.h"

namespace test {
namespace {

// Turns a false result into an exception that names the call and carries the system's last error
// code. It reads that code first, before building the message, so that no other call can overwrite
// it.
void Check(bool ok, const std::string& what) {
  if (ok) return;
  const DWORD error = ::GetLastError();
  throw std::runtime_error(what + ": error " + std::to_string(error));
}

// The "\\?\" form of a folder's path, ending in '\'.
std::wstring LongFolder(const std::string& folder) {
  // Adds the '\' only when it is missing, so a folder given with or without its trailing separator
  // yields the same prefix for "*" or a name to be appended.
  std::wstring path = platform::LongPath(folder);
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  // GetTempPathW returns the length without the terminator when the path fits, and the size it
  // needs when it does not. So only an n from 1 to MAX_PATH means the buffer holds the whole path.
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  Check(n > 0 && n <= MAX_PATH, "GetTempPathW");
  return platform::Narrow(std::wstring_view(buffer, n));
}

// Removes what `path` (in the "\\?\" form, without a trailing '\') names, a folder with all it holds;
// links are removed, never followed.
void RemoveAll(const std::wstring& path) {
  // Nothing there (INVALID_FILE_ATTRIBUTES) means nothing to remove. Failed removals are ignored
  // throughout, so teardown never throws.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Clears read-only first, since DeleteFileW and RemoveDirectoryW refuse a read-only entry, and
  // tests leave such files behind through MakeReadOnly.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(path.c_str());
    return;
  }
  // A folder that is a reparse point is not entered. RemoveDirectoryW then takes away the link
  // itself and leaves its target untouched.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // Collects the names and closes the search before recursing, so no listing stays open over the
    // entries being deleted.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
      } while (::FindNextFileW(find, &found));
      ::FindClose(find);
    }
    for (const std::wstring& name : names) RemoveAll(path + L"\\" + name);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

// What the Win32 backend raises: the system's own refusals, and for the protected file the refusal
// that Windows gives a write to a running program.
const SystemCodes kCodes{ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                         ERROR_SHARING_VIOLATION, ERROR_FILE_INVALID, ERROR_NOT_ENOUGH_MEMORY};

// Delegates to the other constructor with the user's temporary folder.
TempTree::TempTree() : TempTree(TempFolder()) {}

TempTree::TempTree(const std::string& parent) {
  std::string base = parent;
  // Uses only '\' separators: the "\\?\" form takes '/' as part of a name.
  std::replace(base.begin(), base.end(), '/', '\\');
  if (base.empty() || base.back() != '\\') base += '\\';
  // Shared by every tree in the process and atomic, so trees made on several threads in the same
  // tick still get distinct names.
  static std::atomic<unsigned> serial = 0;
  for (int attempt = 0;; ++attempt) {
    const std::string name = base + "tavrolin-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount64()) + "-" + std::to_string(serial++);
    if (::CreateDirectoryW(platform::LongPath(name).c_str(), nullptr)) {
      root_ = name + '\\';
      return;
    }
    // Only a name already taken is retried, for 101 tries in all (attempt 0 to 100). Any other
    // error throws at once.
    Check(::GetLastError() == ERROR_ALREADY_EXISTS && attempt < 100, "CreateDirectoryW " + name);
  }
}

TempTree::~TempTree() {
  std::wstring root = LongFolder(root_);
  // LongFolder always ends in '\', and RemoveAll wants the path without it.
  root.pop_back();
  RemoveAll(root);
}

void TempTree::Folder(const std::string& relative) const {
  // CreateDirectoryW makes one level only, so callers make each parent first, as the deep-tree
  // test does level by level.
  Check(::CreateDirectoryW(platform::LongPath(Path(relative)).c_str(), nullptr) != 0, "CreateDirectoryW " + relative);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Into the file that is there, if any, as a program that saves in place does: its other names and
  // its attributes stay.
  const Handle file(::CreateFileW(platform::LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  Check(file.Valid(), "open " + path);
  for (std::size_t at = 0; at < bytes.size();) {
    // One write takes at most 1 GiB, since its count is a DWORD. Requiring written > 0 keeps a
    // write that makes no progress from looping forever.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    DWORD written = 0;
    Check(::WriteFile(file.Get(), bytes.data() + at, chunk, &written, nullptr) && written > 0, "write " + path);
    at += written;
  }
  // Cuts off the old tail: writing 4 bytes over a 10-byte file leaves 4.
  Check(::SetEndOfFile(file.Get()) != 0, "truncate " + path);
}

std::string ReadFile(const std::string& path) {
  const Handle file(::CreateFileW(platform::LongPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  Check(file.Valid(), "read " + path);
  std::string bytes;
  LARGE_INTEGER size;
  if (::GetFileSizeEx(file.Get(), &size)) bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 30));
    DWORD n = 0;
    Check(::ReadFile(file.Get(), bytes.data() + got, chunk, &n, nullptr) != 0, "read " + path);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileExW((LongFolder(folder) + L"*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  Check(find != INVALID_HANDLE_VALUE, "list " + folder);
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(platform::Narrow(name));
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  // Sorted, so that results compare with expected lists whatever order the system lists in.
  std::sort(names.begin(), names.end());
  return names;
}

// ORs read-only into the current attributes, keeping the others.
void MakeReadOnly(const std::string& path) { SetAttributes(path, AttributesOf(path) | FILE_ATTRIBUTE_READONLY); }

DWORD AttributesOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(platform::LongPath(path).c_str());
  Check(attributes != INVALID_FILE_ATTRIBUTES, "attributes of " + path);
  return attributes;
}

void SetAttributes(const std::string& path, DWORD attributes) {
  Check(::SetFileAttributesW(platform::LongPath(path).c_str(), attributes) != 0, "set attributes of " + path);
}

std::string Environment(const std::string& name) {
  const std::wstring wide = platform::Wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Both an unset variable and an empty one give "".
    if (n == 0) return "";
    if (n < value.size()) return platform::Narrow(std::wstring_view(value.data(), n));
    // When the value does not fit, n is the size it needs, terminator included. For a value of 300
    // characters, the first call returns 301, and the retry returns 300.
    value.resize(n);
  }
}

void HardLink(const std::string& existing, const std::string& new_name) {
  // CreateHardLinkW takes the new name first and the existing file second.
  Check(::CreateHardLinkW(platform::LongPath(new_name).c_str(), platform::LongPath(existing).c_str(), nullptr) != 0,
        "link " + new_name);
}

platform::FileId IdOf(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets folders open too. FILE_FLAG_OPEN_REPARSE_POINT identifies a
  // link itself, not its target. Sharing everything lets it open files that others hold.
  const Handle file(::CreateFileW(platform::LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  Check(file.Valid(), "open " + path);
  BY_HANDLE_FILE_INFORMATION info;
  Check(::GetFileInformationByHandle(file.Get(), &info) != 0, "identify " + path);
  // The volume serial number plus the 64-bit file index. Two hard links to one file get equal ids.
  return platform::FileId{info.dwVolumeSerialNumber,
                          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace test
