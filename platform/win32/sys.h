// The system calls of the Win32 file layer, each with the shape of the call it stands for, and each
// asking the file layer's seam (platform/file_calls.h) first: a call that the seam refuses sets the
// error it names and gives the call's own failure value. Every call on a file or folder in
// platform/win32/ goes through here, so that a test can fail any one of them.
#pragma once

#include "platform/win32/windows.h"
// After <windows.h>, which it needs.
#include <aclapi.h>

namespace platform::sys {

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flags, HANDLE model);
// A read or a write that the seam makes short moves half of what was asked.
BOOL ReadFile(HANDLE file, void* out, DWORD size, DWORD* moved, OVERLAPPED* at);
BOOL WriteFile(HANDLE file, const void* bytes, DWORD size, DWORD* moved, OVERLAPPED* at);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
// FILE_TYPE_UNKNOWN, with the error set, when refused.
DWORD GetFileType(HANDLE file);
// A second handle of the same open file or folder, with the same access, in this process.
HANDLE DuplicateHandle(HANDLE handle);
// Asks as the kind of change it makes: room, length, a rename (on the new name), a removal, or
// for any other class, attributes.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size);
HANDLE FindFirstFileExW(const wchar_t* pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW* data,
                        FINDEX_SEARCH_OPS search, void* filter, DWORD flags);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL ReplaceFileW(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup, DWORD flags,
                  void* exclude, void* reserved);
BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags);
BOOL DeleteFileW(const wchar_t* path);
// Makes what was written to the file durable, and so is also the check of its written data before
// its handle goes: what a close's result is on POSIX. CloseHandle itself is not here: nothing in the
// backend takes its result.
BOOL FlushFileBuffers(HANDLE file);
// Gives the error as its result, as the call itself does.
DWORD GetSecurityInfo(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID* owner, PSID* group,
                      PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);

}  // namespace platform::sys
