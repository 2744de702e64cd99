// Win32's types for the interface headers: HANDLEs, a file's status from its handle, and '\'. No
// <windows.h> here: the headers of platform/ reach files/ and shell/, which must not see the system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_owner.h"

namespace platform {

using NativeHandle = void*;  // a HANDLE

void CloseNativeHandle(NativeHandle handle);

struct HandleTraits {
  using Handle = NativeHandle;
  // INVALID_HANDLE_VALUE, which the calls that open files give on failure; the calls that make
  // other objects give a null handle.
  static NativeHandle Invalid() { return reinterpret_cast<NativeHandle>(~std::uintptr_t{0}); }
  static bool Valid(NativeHandle handle) { return handle != Invalid() && handle != nullptr; }
  static void Close(NativeHandle handle) { CloseNativeHandle(handle); }
};
// Owns one HANDLE and closes it when it goes out of scope.
using UniqueHandle = UniqueOwner<HandleTraits>;

// A file's status, from its open handle.
struct FileStatus {
  std::uint64_t volume = 0;  // the volume's serial number
  std::uint64_t file = 0;    // the file's index on it
  std::uint64_t size = 0;
  std::uint32_t links = 0;
  std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_*
  std::uint32_t reparse_tag = 0;  // IO_REPARSE_TAG_*, where the attributes say it is a reparse point
  std::int64_t created = 0;      // when it was made: tells a new file that got a removed one's number
  std::int64_t written = 0;      // last write time
  std::int64_t changed = 0;      // last change of the content or of anything kept with it
};
inline std::uint64_t SizeOf(const FileStatus& status) { return status.size; }

// Files are reached by path: the folder's, in the "\\?\" form that takes any length, ending in '\'.
// The folder's handle, held without sharing delete, keeps every folder on it from being moved.
struct FolderPlace {
  std::wstring path;
};

inline constexpr char kPathDelim = '\\';
inline constexpr char kPathDelimiters[] = "\\/:";

// ERROR_SHARING_VIOLATION: the file is open in another program in a way that excludes this one.
inline constexpr int kInUseError = 32;

// ERROR_NO_MORE_FILES, what FindNext yields at the end of a listing.
inline constexpr int kNoMoreEntries = 18;

}  // namespace platform
