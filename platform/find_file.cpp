#include "platform/find_file.h"

#include <algorithm>
#include <utility>

#include "platform/native.h"
#include "platform/own_names.h"

namespace platform {

int FindNext(TSearchRec& rec) {
  if (rec.next >= rec.found.size()) return kNoMoreEntries;
  TSearchRec::Found& entry = rec.found[rec.next++];
  rec.Name = std::move(entry.name);
  rec.Attr = entry.attr;
  return 0;
}

void AddFound(TSearchRec& rec, std::string name, int kind, int attr) {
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
  if ((kind & excluded) == 0) rec.found.push_back({std::move(name), kind});
}

int EndListing(TSearchRec& rec, int error) {
  if (error != 0) {
    FindClose(rec);
    return error;
  }
  std::sort(rec.found.begin(), rec.found.end(),
            [](const TSearchRec::Found& a, const TSearchRec::Found& b) { return a.name < b.name; });
  return FindNext(rec);
}

void FindClose(TSearchRec& rec) {
  rec.found.clear();
  rec.found.shrink_to_fit();
  rec.next = 0;
}

}  // namespace platform
