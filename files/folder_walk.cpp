#include "files/folder_walk.h"

#include <utility>

#include "files/ending.h"
#include "files/rewrite.h"
#include "platform/error_mode.h"
#include "platform/find_file.h"
#include "platform/program_path.h"

namespace files {
namespace {

bool IsSelfOrParent(const std::string& name) { return name == "." || name == ".."; }

// Lists the folder and closes the enumeration before returning, so that however deep the walk goes
// only one enumeration is ever open.
Listing ListFolder(const std::string& pattern, int attr) {
  Listing listing;
  platform::TSearchRec rec;
  if (platform::FindFirst(pattern, attr, rec) != 0) return listing;
  std::vector<Entry> folders;
  do {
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

}  // namespace

bool NextEntry(Listing& listing, Entry& entry) {
  if (listing.taken == listing.entries.size()) return false;
  entry = std::move(listing.entries[listing.taken++]);
  return true;
}

void WalkFolder(const std::string& pattern, int attr, const WalkHost& host) {
  const std::string prefix = pattern.substr(0, pattern.size() - (sizeof kAllNames - 1));
  platform::SetErrorMode(platform::SEM_FAILCRITICALERRORS);
  Listing listing = ListFolder(pattern, attr);

  Entry entry;
  std::string path;
  while (NextEntry(listing, entry)) {
    path.assign(prefix).append(entry.name);
    if (entry.folder) {
      WalkFolder(path + platform::PathDelim + kAllNames, platform::faAnyFile, host);
    } else if (EndsInEnding(path, host.ending())) {
      RewriteLineBreaks(path, host.lines);
    }
  }
}

}  // namespace files
