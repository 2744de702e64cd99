/*
 * Asks the seam in file_calls before each real system call, giving it the kind of call, the last
 * part of the path it is on and the handle as a number. When the seam answers with an error, the
 * wrapper sets that error as the thread's last error and returns the call's failure value without
 * calling the system. Reads and writes may instead be made short, so that a test can see what a
 * caller does with a partial transfer.
 */
#include "platform/win32/sys.h"

#include <string>
#include <string_view>

#include "platform/file_calls.h"
#include "platform/win32/wide.h"

namespace platform::sys {
namespace {

using file_calls::Call;

// The last part of a path, as the seam names what a call is on.
std::string LastPart(const wchar_t* path) {
  // Calls that act only on a handle pass no path, and the seam then gets an empty name.
  if (path == nullptr) return {};
  const std::wstring_view whole(path);
  // Both separators count, so "C:\\a/b.txt" gives "b.txt"; with neither, the whole string is the
  // name.
  const std::size_t cut = whole.find_last_of(L"\\/");
  return Narrow(cut == std::wstring_view::npos ? whole : whole.substr(cut + 1));
}

// Whether the seam fails this call; the thread's last error then says how, and the caller returns
// the call's failure value.
bool Refused(Call call, const wchar_t* path = nullptr, HANDLE on = INVALID_HANDLE_VALUE) {
  // The handle goes to the seam as a plain number so that a test can tell one open file from
  // another.
  const file_calls::Outcome outcome = file_calls::Ask(call, LastPart(path), reinterpret_cast<file_calls::HandleId>(on));
  // Zero means the seam lets the call through; any other value becomes the call's error.
  if (outcome.error == 0) return false;
  ::SetLastError(static_cast<DWORD>(outcome.error));
  return true;
}

// How much of `size` a read or write moves: all of it, or less when the seam says so.
DWORD Moved(Call call, HANDLE file, DWORD size, bool& refused) {
  // Reads and writes ask with no name, so the seam knows them only by their handle.
  const file_calls::Outcome outcome = file_calls::Ask(call, {}, reinterpret_cast<file_calls::HandleId>(file));
  refused = outcome.error != 0;
  if (refused) ::SetLastError(static_cast<DWORD>(outcome.error));
  // A short transfer halves the size, for example 4096 to 2048; a size of 0 or 1 is left whole,
  // since halving it would move nothing.
  return outcome.short_io && size > 1 ? size / 2 : size;
}

// The name that a rename through a handle gives the file.
const wchar_t* NewName(const void* info, std::wstring& name) {
  const auto* rename = static_cast<const FILE_RENAME_INFO*>(info);
  // The length is in bytes, so it is divided by the size of a wide character to get the count; the
  // name carries no terminator.
  name.assign(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
  return name.c_str();
}

// FileRenameInfoEx, which MinGW's headers declare only for a later Windows 10 than they are told.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

}  // namespace

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE model) {
  if (Refused(Call::kOpen, path)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(path, access, share, security, disposition, flags, model);
}

BOOL ReadFile(HANDLE file, void* out, DWORD size, DWORD* moved, OVERLAPPED* at) {
  bool refused = false;
  const DWORD n = Moved(Call::kRead, file, size, refused);
  // The real call gets the possibly halved count, so `moved` reports what was actually read and
  // the caller must loop for the rest.
  return refused ? FALSE : ::ReadFile(file, out, n, moved, at);
}

BOOL WriteFile(HANDLE file, const void* bytes, DWORD size, DWORD* moved, OVERLAPPED* at) {
  bool refused = false;
  const DWORD n = Moved(Call::kWrite, file, size, refused);
  return refused ? FALSE : ::WriteFile(file, bytes, n, moved, at);
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return Refused(Call::kStatus, nullptr, file) ? FALSE : ::GetFileInformationByHandle(file, info);
}

BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size) {
  return Refused(Call::kStatus, nullptr, file) ? FALSE : ::GetFileInformationByHandleEx(file, kind, info, size);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  return Refused(Call::kStatus, nullptr, file) ? FALSE : ::GetFileSizeEx(file, size);
}

HANDLE DuplicateHandle(HANDLE handle) {
  // Asked as an open, since the copy is a second way into the same file.
  if (Refused(Call::kOpen, nullptr, handle)) return INVALID_HANDLE_VALUE;
  HANDLE copy = INVALID_HANDLE_VALUE;
  const HANDLE self = ::GetCurrentProcess();
  // A failed duplicate also returns INVALID_HANDLE_VALUE, with the system's own last error.
  if (!::DuplicateHandle(self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return INVALID_HANDLE_VALUE;
  return copy;
}

DWORD GetFileType(HANDLE file) { return Refused(Call::kStatus, nullptr, file) ? FILE_TYPE_UNKNOWN : ::GetFileType(file); }

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size) {
  std::wstring name;
  bool refused = false;
  // Each class is asked as the change it makes, so a test can refuse, say, the removal of a file
  // while still allowing its length to be cut.
  switch (kind) {
    case FileAllocationInfo: refused = Refused(Call::kReserve, nullptr, file); break;
    case FileEndOfFileInfo: refused = Refused(Call::kCut, nullptr, file); break;
    case FileBasicInfo: refused = Refused(Call::kAttributes, nullptr, file); break;
    case FileDispositionInfo: refused = Refused(Call::kRemove, nullptr, file); break;
    case FileRenameInfo: refused = Refused(Call::kRename, NewName(info, name), file); break;
    default:
      // The Ex rename is read through the same structure as the plain one, so the seam sees the
      // new name in both cases.
      refused = kind == kFileRenameInfoEx ? Refused(Call::kRename, NewName(info, name), file)
                                          : Refused(Call::kAttributes, nullptr, file);
      break;
  }
  return refused ? FALSE : ::SetFileInformationByHandle(file, kind, info, size);
}

HANDLE FindFirstFileExW(const wchar_t* pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW* data,
                        FINDEX_SEARCH_OPS search, void* filter, DWORD flags) {
  // A listing carries neither a path nor a handle: the seam can only refuse listing as a whole.
  if (Refused(Call::kList)) return INVALID_HANDLE_VALUE;
  return ::FindFirstFileExW(pattern, level, data, search, filter, flags);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  return Refused(Call::kList) ? FALSE : ::FindNextFileW(find, data);
}

BOOL ReplaceFileW(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup, DWORD flags,
                  void* exclude, void* reserved) {
  // Asked on the name of the file being replaced, which is the name the swap writes to.
  if (Refused(Call::kRename, replaced)) return FALSE;
  return ::ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}

BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) {
  // Asked on the destination, matching a rename through a handle, which is also asked on its new
  // name.
  return Refused(Call::kRename, to) ? FALSE : ::MoveFileExW(from, to, flags);
}

BOOL DeleteFileW(const wchar_t* path) { return Refused(Call::kRemove, path) ? FALSE : ::DeleteFileW(path); }

BOOL FlushFileBuffers(HANDLE file) { return Refused(Call::kSync, nullptr, file) ? FALSE : ::FlushFileBuffers(file); }

DWORD GetSecurityInfo(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID* owner, PSID* group,
                      PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  const file_calls::Outcome outcome = file_calls::Ask(Call::kAttributes, {}, reinterpret_cast<file_calls::HandleId>(file));
  // The error becomes the return value and the last error is left alone, because callers of
  // GetSecurityInfo read its result and not GetLastError.
  if (outcome.error != 0) return static_cast<DWORD>(outcome.error);
  return ::GetSecurityInfo(file, type, parts, owner, group, dacl, sacl, descriptor);
}

}  // namespace platform::sys
