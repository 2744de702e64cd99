#include "platform/find_file.h"

#include "platform/unique_owner.h"
#include "platform/win32/file_status.h"
#include "platform/win32/wide.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

struct FindTraits {
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE find) { return find != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE find) { ::FindClose(find); }
};

int AttrOf(const WIN32_FIND_DATAW& data) {
  const DWORD a = data.dwFileAttributes;
  // A link is never followed, so it is no folder to enter and no file to read; the listing gives a
  // reparse point's tag in place of a reserved field.
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    switch (KindOfTag(data.dwReserved0)) {
      case Reparse::kLink: return faSymLink;
      case Reparse::kSpecial: return faDevice;
      case Reparse::kData: break;
    }
  }
  if ((a & FILE_ATTRIBUTE_DEVICE) != 0) return faDevice;
  int attr = 0;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) attr |= faDirectory;
  if ((a & FILE_ATTRIBUTE_READONLY) != 0) attr |= faReadOnly;
  if ((a & FILE_ATTRIBUTE_HIDDEN) != 0) attr |= faHidden;
  if ((a & FILE_ATTRIBUTE_SYSTEM) != 0) attr |= faSysFile;
  if ((a & FILE_ATTRIBUTE_ARCHIVE) != 0) attr |= faArchive;
  return attr;
}

}  // namespace

int FindFirst(const Folder& folder, int attr, TSearchRec& rec) {
  FindClose(rec);
  const std::wstring pattern = folder.Place().path + L'*';
  WIN32_FIND_DATAW data;
  // The basic form leaves the short 8.3 names out, and the large fetch reads a folder in fewer calls.
  const UniqueOwner<FindTraits> find(sys::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find.Valid()) return static_cast<int>(::GetLastError());

  do {
    AddFound(rec, Narrow(data.cFileName), AttrOf(data), attr);
  } while (sys::FindNextFileW(find.Get(), &data));
  // The system's order is the file system's: NTFS's upper-cased one, or wine's own.
  return EndListing(rec, ::GetLastError() != ERROR_NO_MORE_FILES ? static_cast<int>(::GetLastError()) : 0);
}

}  // namespace platform
