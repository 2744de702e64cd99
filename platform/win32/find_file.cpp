#include "platform/find_file.h"

#include <algorithm>

#include "platform/own_names.h"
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

  const int excluded = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  int error = 0;
  do {
    std::string name = Narrow(data.cFileName);
    int kind = AttrOf(data);
    if ((kind & (faDirectory | faSymLink | faDevice)) == 0) {
      switch (OwnNameOf(name)) {
        case OwnName::kNone: break;
        case OwnName::kRecord: kind |= faRedoRecord; break;
        case OwnName::kTemporary: kind |= faTemporary; break;
        // The user's to take back, as its failure said: no walk rewrites or clears it away.
        case OwnName::kKeptCopy: continue;
      }
    }
    if ((kind & excluded) == 0) rec.found.push_back({std::move(name), kind});
  } while (sys::FindNextFileW(find.Get(), &data));
  if (::GetLastError() != ERROR_NO_MORE_FILES) error = static_cast<int>(::GetLastError());
  if (error != 0) {
    FindClose(rec);
    return error;
  }
  // The system's order is the file system's: NTFS's upper-cased one, or wine's own. Byte order is
  // the same everywhere.
  std::sort(rec.found.begin(), rec.found.end(),
            [](const TSearchRec::Found& a, const TSearchRec::Found& b) { return a.name < b.name; });
  return FindNext(rec);
}

}  // namespace platform
