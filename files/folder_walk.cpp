#include "files/folder_walk.h"

#include <utility>

#include "files/ending.h"
#include "files/rewrite.h"
#include "platform/error_mode.h"
#include "platform/find_file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/redo_record.h"

namespace files {
namespace {

bool IsSelfOrParent(const std::string& name) { return name == "." || name == ".."; }

// Lists the folder and closes the enumeration before returning, so that however deep the walk goes
// only one enumeration is ever open. A write in place that a kill cut short is finished first, so
// that the folder is walked as it was meant to be.
Listing ListFolder(const platform::Folder& folder, const std::string& prefix, int attr) {
  Listing listing;
  platform::TSearchRec rec;
  if (platform::FindFirst(folder, attr, rec) != 0) return listing;
  std::vector<Entry> folders;
  do {
    if ((rec.Attr & platform::faRedoRecord) != 0) {
      platform::FinishRedoRecord(folder, rec.Name, prefix);
      continue;
    }
    if (IsSelfOrParent(rec.Name) || (rec.Attr & (platform::faSymLink | platform::faDevice)) != 0) continue;
    if ((rec.Attr & platform::faDirectory) != 0) {
      folders.push_back({std::move(rec.Name), true});
    } else {
      listing.entries.push_back({std::move(rec.Name), false});
    }
  } while (platform::FindNext(rec) == 0);
  platform::FindClose(rec);
  listing.entries.insert(listing.entries.end(), std::make_move_iterator(folders.begin()),
                         std::make_move_iterator(folders.end()));
  return listing;
}

// Walks the chain's current folder, whose full path is `path`; `path` is each entry's full path in
// turn while the walk is in the folder, and the folder's again afterwards, so that a deep tree costs
// one path, not one for each level.
void WalkCurrent(platform::FolderChain& chain, std::string& path, int attr, const WalkHost& host) {
  platform::SetErrorMode(platform::SEM_FAILCRITICALERRORS);
  Listing listing = ListFolder(*chain.Current(), path, attr);
  const std::size_t prefix = path.size();

  Entry entry;
  while (!host.stop.stop_requested() && NextEntry(listing, entry)) {
    const platform::Folder* here = chain.Current();
    if (here == nullptr) break;  // moved away while a folder below it was walked
    path.resize(prefix);
    path.append(entry.name);
    if (entry.folder) {
      if (!chain.Enter(entry.name)) continue;
      path += platform::PathDelim;
      WalkCurrent(chain, path, platform::faAnyFile, host);
      chain.Leave();
    } else if (EndsInEnding(path, host.ending())) {
      RewriteLineBreaks(platform::FileRef{*here, entry.name, path}, host.lines);
      if (host.rewritten) host.rewritten();
    }
  }
  path.resize(prefix);
}

}  // namespace

bool NextEntry(Listing& listing, Entry& entry) {
  if (listing.taken == listing.entries.size()) return false;
  entry = std::move(listing.entries[listing.taken++]);
  return true;
}

void WalkFolder(const std::string& folder, int attr, const WalkHost& host) {
  platform::FolderChain chain;
  std::string path = folder;
  if (chain.Start(folder)) WalkCurrent(chain, path, attr, host);
}

}  // namespace files
