#include "platform/find_file.h"

#include <algorithm>
#include <cstring>

#include "platform/native.h"
#include "platform/own_names.h"

namespace platform {

int FindNext(TSearchRec& rec) {
  if (rec.next >= rec.found.size()) return kNoMoreEntries;
  const TSearchRec::Found& entry = rec.found[rec.next++];
  rec.Name.assign(rec.names.At(entry.at));
  rec.Attr = static_cast<int>(entry.attr);
  return 0;
}

void AddFound(TSearchRec& rec, std::string_view name, int kind, int attr) {
  const int excluded = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  if ((kind & (faDirectory | faSymLink | faDevice)) == 0) {
    switch (OwnNameOf(name)) {
      case OwnName::kNone: break;
      case OwnName::kRecord: kind |= faRedoRecord; break;
      case OwnName::kTemporary: kind |= faTemporary; break;
      // The user's to take back, as its failure said: no walk rewrites or clears it away.
      case OwnName::kKeptCopy: return;
    }
  }
  if ((kind & excluded) != 0) return;
  rec.found.push_back({rec.names.Add(name), static_cast<unsigned>(kind)});
}

int EndListing(TSearchRec& rec, int error) {
  if (error != 0) {
    FindClose(rec);
    return error;
  }
  // strcmp's order is that of the names' bytes, unsigned, a shorter name before one it begins.
  rec.names.Trim();
  std::sort(rec.found.begin(), rec.found.end(), [&rec](const TSearchRec::Found& a, const TSearchRec::Found& b) {
    return std::strcmp(rec.names.At(a.at), rec.names.At(b.at)) < 0;
  });
  return FindNext(rec);
}

void FindClose(TSearchRec& rec) {
  rec.found.clear();
  rec.found.shrink_to_fit();
  rec.names.Clear();
  rec.next = 0;
}

}  // namespace platform
