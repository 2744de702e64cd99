#include "platform/file_io.h"

#include <algorithm>

#include "platform/find_file.h"
#include "platform/win32/file_status.h"
#include "platform/win32/own_security.h"
#include "platform/win32/wide.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

OVERLAPPED At(std::uint64_t at) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  return where;
}

constexpr std::size_t kLargestCall = std::size_t{1} << 30;

}  // namespace

bool WriteAll(NativeHandle file, std::string_view bytes, std::uint64_t at) {
  while (!bytes.empty()) {
    OVERLAPPED where = At(at);
    DWORD n = 0;
    // A full disk takes a short count first and fails only on the next call: both end the write.
    if (!sys::WriteFile(file, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kLargestCall)), &n, &where) ||
        n == 0) {
      return false;
    }
    bytes.remove_prefix(n);
    at += n;
  }
  return true;
}

bool ReadAt(NativeHandle file, char* out, std::size_t size, std::uint64_t at) {
  for (std::size_t done = 0; done < size;) {
    OVERLAPPED where = At(at + done);
    DWORD n = 0;
    if (!sys::ReadFile(file, out + done, static_cast<DWORD>(std::min(size - done, kLargestCall)), &n, &where) || n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

bool ReadSomeAt(NativeHandle file, char* out, std::size_t size, std::uint64_t at, std::size_t& got) {
  OVERLAPPED where = At(at);
  DWORD n = 0;
  got = 0;
  // At or past the end, a read at an offset fails with the end's code rather than moving nothing.
  if (!sys::ReadFile(file, out, static_cast<DWORD>(std::min(size, kLargestCall)), &n, &where)) {
    return ::GetLastError() == ERROR_HANDLE_EOF;
  }
  got = n;
  return true;
}

bool ReadOnce(NativeHandle file, char* out, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  if (!sys::ReadFile(file, out, static_cast<DWORD>(std::min(size, kLargestCall)), &n, nullptr)) return false;
  got = n;
  return true;
}

bool ReserveSpace(NativeHandle file, std::uint64_t size) {
  // An allocation below the file's end would cut the file.
  LARGE_INTEGER end;
  if (!sys::GetFileSizeEx(file, &end) || size <= static_cast<std::uint64_t>(end.QuadPart)) return true;
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (sys::SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room)) return true;
  return ::GetLastError() != ERROR_DISK_FULL;
}

bool CutAt(NativeHandle file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return sys::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool CloseChecked(UniqueHandle& file) {
  // Written data that the system holds back is written in the end by the system itself: a close
  // reports nothing about it on Windows. Flushing is the one way to hear of a failure.
  const bool flushed = sys::FlushFileBuffers(file.Get()) != 0;
  file.Reset();
  return flushed;
}

bool SyncFile(NativeHandle file) { return sys::FlushFileBuffers(file) != 0; }

// A folder here is no file that can be flushed. The rename that gave the name was written through
// (RenameNoReplace), and the file's own record, which its flush writes, holds its names.
bool SyncName(const Folder& /*folder*/, NativeHandle file) { return sys::FlushFileBuffers(file) != 0; }

bool ShapeOf(NativeHandle file, FileShape& shape) {
  FileStatus status;
  if (!StatusOf(file, status)) return false;
  shape.id = FileId{status.volume, status.file};
  // No birth time is told: NTFS's file number carries a sequence number, so a new file never has an
  // old one's, and a creation time is no birth time everywhere (wine shows the last write's time,
  // which a write in place itself moves, and its record would no longer know the file).
  shape.birth_sec = 0;
  shape.size = status.size;
  shape.change_sec = status.changed;
  shape.regular = !IsFolder(status) && !IsLink(status) && !IsSpecial(status) && sys::GetFileType(file) == FILE_TYPE_DISK;
  shape.writable = (status.attributes & FILE_ATTRIBUTE_READONLY) == 0;
  shape.links = status.links;
  shape.ours_alone = OursAlone(file);
  // A new file here takes no mark that its maker could tell from a user's: an empty one is taken
  // for a kill's, as it always was.
  shape.sealed = status.size == 0;
  return true;
}

UniqueHandle CreateNewFile(const Folder& folder, const std::string& name) {
  // Nobody else reads or writes a record while it is open; sharing delete lets it be renamed into
  // place while it is.
  // Its access list is this user's alone, whatever the folder hands down, so that it is believed as
  // this user's own when a later walk meets it.
  OwnSecurity own;
  return UniqueHandle(sys::CreateFileW(PathIn(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_DELETE, own.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool Unseal(NativeHandle /*file*/) { return true; }

UniqueHandle OpenInFolder(const Folder& folder, const std::string& name, bool for_writing) {
  // A file finished from its record is held for this program alone, as any file written in place is.
  return for_writing ? OpenFile(PathIn(folder, name), GENERIC_READ | GENERIC_WRITE | DELETE, 0)
                     : OpenFile(PathIn(folder, name), GENERIC_READ, FILE_SHARE_READ);
}

void RemoveFromFolder(const Folder& folder, const std::string& name) { sys::DeleteFileW(PathIn(folder, name).c_str()); }

bool RenameNoReplace(const Folder& folder, const std::string& from, const std::string& to) {
  return sys::MoveFileExW(PathIn(folder, from).c_str(), PathIn(folder, to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// A handle that is open already says nothing here of the others on the same file: a running write's
// temporary is told by an open that shares nothing (RemoveLeftTemporary, left_temporary.cpp), and
// nothing else asks this on Windows.
bool HeldByAWrite(NativeHandle /*file*/) { return true; }

// A part whose write runs is open without sharing its removal: its removal fails.
bool PartHeldByAWrite(NativeHandle /*part*/) { return false; }

int NameOf(const Folder& folder, const FileId& id, const std::string& besides, std::string& name) {
  // The listing does not give file numbers: each regular entry is looked at. Only a record that a
  // kill left comes here, so this is rare.
  name.clear();
  TSearchRec rec;
  int error = FindFirst(folder, faAnyFile, rec);
  for (int more = error; more == 0 && name.empty() && error == 0; more = FindNext(rec)) {
    FileId entry;
    if ((rec.Attr & (faDirectory | faSymLink | faDevice)) != 0 || rec.Name == besides) continue;
    if (!IdentityOf(folder, rec.Name, entry)) {
      // Gone since it was listed, or a file that could not be looked at.
      if (const int why = static_cast<int>(::GetLastError()); !IsGone(why)) error = why;
    } else if (entry == id) {
      name = rec.Name;
    }
  }
  FindClose(rec);
  return error;
}

bool IsTaken(int error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }
bool IsGone(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_CANT_RESOLVE_FILENAME;
}
bool TakesNoEntry(int error) { return error == ERROR_ACCESS_DENIED; }
bool IsOutOfRoom(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }
int AccessDenied() { return ERROR_ACCESS_DENIED; }

}  // namespace platform
