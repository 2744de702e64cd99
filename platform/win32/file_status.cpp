/*
 * Reads a file's identity, size, link count, attributes and times from an open handle, sorts
 * reparse points by tag into links, special files and filtered data, and opens paths without
 * following reparse points. OpenFile builds on OpenPath and StatusOf: it opens the entry itself,
 * refuses links and special files, and reopens a filtered file through its filter only if the
 * identity stays the same. IdentityOf uses OpenPath for attributes alone.
 */
#include "platform/win32/file_status.h"

#include "platform/win32/wide.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

// Puts the high word above the low one: high 1 and low 2 give 4294967298.
std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// The tags of the system's special files, as WSL and AF_UNIX sockets make them; not all in MinGW's
// headers.
constexpr DWORD kTagSocket = 0x80000023;  // IO_REPARSE_TAG_AF_UNIX
constexpr DWORD kTagFifo = 0x80000024;    // IO_REPARSE_TAG_LX_FIFO
constexpr DWORD kTagCharDevice = 0x80000025;
constexpr DWORD kTagBlockDevice = 0x80000026;
constexpr DWORD kTagAppAlias = 0x8000001B;  // IO_REPARSE_TAG_APPEXECLINK

}  // namespace

void CloseNativeHandle(NativeHandle handle) { ::CloseHandle(handle); }

bool StatusOf(NativeHandle handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!sys::GetFileInformationByHandle(handle, &info) ||
      !sys::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  status.volume = info.dwVolumeSerialNumber;
  status.file = Join(info.nFileIndexHigh, info.nFileIndexLow);
  status.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  status.links = info.nNumberOfLinks;
  status.attributes = info.dwFileAttributes;
  status.created = basic.CreationTime.QuadPart;
  status.written = basic.LastWriteTime.QuadPart;
  status.changed = basic.ChangeTime.QuadPart;
  // Reset first, so that a status reused for a file that is no reparse point keeps no earlier tag.
  status.reparse_tag = 0;
  if ((status.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    // Without the tag a link cannot be told from data, so the whole status fails.
    if (!sys::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    status.reparse_tag = tag.ReparseTag;
  }
  return true;
}

bool IsFolder(const FileStatus& status) { return (status.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
Reparse KindOfTag(unsigned long tag) {
  // Checked before the switch, so that any tag that stands for another name counts as a link, even
  // one that is not listed here.
  if (IsReparseTagNameSurrogate(tag)) return Reparse::kLink;
  switch (tag) {
    case kTagSocket:
    case kTagFifo:
    case kTagCharDevice:
    case kTagBlockDevice:
    case kTagAppAlias:  // an alias that starts a program: no data of its own
      return Reparse::kSpecial;
    default:
      return Reparse::kData;
  }
}

namespace {

bool IsReparsePoint(const FileStatus& status) { return (status.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

bool IsLink(const FileStatus& status) { return IsReparsePoint(status) && KindOfTag(status.reparse_tag) == Reparse::kLink; }
bool IsSpecial(const FileStatus& status) {
  return IsReparsePoint(status) && KindOfTag(status.reparse_tag) == Reparse::kSpecial;
}

std::wstring PathIn(const Folder& folder, const std::string& name) { return folder.Place().path + Wide(name); }

UniqueHandle OpenPath(const std::wstring& path, unsigned long access, unsigned long share, unsigned long flags) {
  // The reparse flag is always added, so the handle is to the entry under the name and never to
  // what a link points at.
  return UniqueHandle(sys::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
}

UniqueHandle OpenFile(const std::wstring& path, unsigned long access, unsigned long share, unsigned long flags) {
  UniqueHandle handle = OpenPath(path, access, share, flags);
  FileStatus status;
  // A failed open keeps the system's error, and a plain file is returned as it was opened.
  if (!handle.Valid() || !StatusOf(handle.Get(), status) || !IsReparsePoint(status)) return handle;
  if (IsLink(status) || IsSpecial(status)) {
    ::SetLastError(IsLink(status) ? ERROR_CANT_RESOLVE_FILENAME : ERROR_NOT_SUPPORTED);
    return {};
  }
  // Opened as a reparse point, the file shows what the filter keeps in its place, not its data: it
  // is opened again through the filter. The name may have come to stand for a link meanwhile,
  // which leads to another file.
  handle.Reset();
  // Opened without the reparse flag, the filter serves the file's data.
  handle = UniqueHandle(sys::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
  FileStatus through;
  if (!handle.Valid()) return handle;
  // The same volume and file index prove that the filter's file is the entry that was checked, not
  // a link put under the name in between.
  if (!StatusOf(handle.Get(), through) || through.volume != status.volume || through.file != status.file) {
    ::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return {};
  }
  return handle;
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
