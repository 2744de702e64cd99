#include "platform/find_file.h"

#include "platform/native.h"

namespace platform {

int FindNext(TSearchRec& rec) {
  if (rec.next >= rec.found.size()) return kNoMoreEntries;
  TSearchRec::Found& entry = rec.found[rec.next++];
  rec.Name = std::move(entry.name);
  rec.Attr = entry.attr;
  return 0;
}

void FindClose(TSearchRec& rec) {
  rec.found.clear();
  rec.found.shrink_to_fit();
  rec.next = 0;
}

}  // namespace platform
