#include "files/folder_walk.h"

#include <utility>

#include "files/ending.h"
#include "files/rewrite.h"
#include "platform/descriptor_budget.h"
#include "platform/error_mode.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/redo_record.h"
#include "platform/replace_stage.h"

namespace files {
namespace {

bool IsSelfOrParent(const std::string& name) { return name == "." || name == ".."; }

// Stops the walk with a folder that failed in a way other than not being there for this user: its
// files would otherwise be left out while the walk said it was done.
void Check(int error, const std::string& path) {
  if (error != 0 && !platform::PassedOver(error)) throw platform::FileOpenError(path, error);
}

// Lists the folder at `path` and closes the enumeration before returning, so that however deep the
// walk goes only one enumeration is ever open. A write in place that a kill cut short is finished
// first, so that the folder is walked as it was meant to be.
Listing ListFolder(const platform::Folder& folder, const std::string& path, int attr) {
  Listing listing;
  platform::TSearchRec rec;
  if (const int error = platform::FindFirst(folder, attr, rec); error != 0) {
    Check(error, path);
    return listing;
  }
  // Room for every entry at once: the listing is read whole, and a vector that grew to its size
  // would for a moment hold it twice.
  listing.entries.reserve(rec.found.size());
  std::vector<platform::NameStore::Place> folders;
  do {
    if ((rec.Attr & platform::faRedoRecord) != 0) {
      try {
        platform::FinishRedoRecord(folder, rec.Name, path);
      } catch (...) {
        // The record stays, and stops every walk here until it can be finished: the user must find it.
        platform::RethrowNamingFile(path + rec.Name);
      }
      continue;
    }
    if ((rec.Attr & platform::faTemporary) != 0) {
      platform::RemoveLeftTemporary(folder, rec.Name);
      continue;
    }
    if (IsSelfOrParent(rec.Name) || (rec.Attr & (platform::faSymLink | platform::faDevice)) != 0) continue;
    ((rec.Attr & platform::faDirectory) != 0 ? folders : listing.entries).push_back(platform::NameAt(rec));
  } while (platform::FindNext(rec) == 0);
  listing.files = listing.entries.size();
  listing.entries.insert(listing.entries.end(), folders.begin(), folders.end());
  listing.names = std::move(rec.names);
  platform::FindClose(rec);
  return listing;
}

// One folder on the way down: what is left of its listing, and how long its path is.
struct Level {
  Listing listing;
  std::size_t path_size;
};

}  // namespace

bool NextEntry(Listing& listing, Entry& entry) {
  if (listing.taken == listing.entries.size()) return false;
  entry.folder = listing.taken >= listing.files;
  entry.name.assign(listing.names.At(listing.entries[listing.taken++]));
  return true;
}

void WalkFolder(const std::string& folder, int attr, const WalkHost& host) {
  // On the walk's own thread, where a system keeps the mode for each thread.
  platform::SetErrorMode(platform::SEM_FAILCRITICALERRORS);
  // What the limit of open files leaves the walk beside the descriptors the process holds, taken
  // before the chain opens its first folder, as the chain takes its own share.
  const platform::DescriptorBudget budget = platform::WalkBudget();
  platform::FolderChain chain;
  if (const int error = chain.Start(folder, budget.folders); error != 0) return Check(error, folder);

  // The files wait in the stage, a hundred or so at once from any of the folders, to be made durable
  // together and put in place in the walk's order; the folders they are in stay open as long as they
  // wait, and they wait only a moment once the walk moves on to other folders.
  platform::ReplaceStage stage(host.lines, host.stop, host.rewritten, host.files_wait, budget);

  // The levels live on a stack of their own, not the machine's, so a tree of any depth is walked
  // in memory that grows with its depth by one listing's remains a level. `path` is each entry's
  // full path in turn, so a deep tree costs one path, not one for each level.
  std::string path = folder;
  std::vector<Level> levels;
  levels.push_back({ListFolder(*chain.Current(), path, attr), path.size()});
  Entry entry;
  try {
    while (!levels.empty() && !host.stop.stop_requested()) {
      Level& level = levels.back();
      const platform::Folder* here = chain.Current();  // nullptr: moved away while below it
      if (here == nullptr || !NextEntry(level.listing, entry)) {
        // Once the last folder is left, every file that waits goes in, as long as no stop comes;
        // before then, the wait is looked at with the next entry.
        if (levels.size() == 1 && !stage.Commit()) return;
        levels.pop_back();
        if (levels.empty()) break;
        path.resize(levels.back().path_size);
        Check(chain.Leave(), path);
        continue;
      }
      // However long the walk takes over the entries to come, no file waits long.
      if (!stage.CommitWhenOverdue()) return;
      path.resize(level.path_size);
      path.append(entry.name);
      if (entry.folder) {
        const int error = chain.Enter(entry.name);
        path += platform::PathDelim;
        if (error != 0) {
          Check(error, path);
          continue;
        }
        levels.push_back({ListFolder(*chain.Current(), path, platform::faAnyFile), path.size()});
      } else if (EndsInEnding(path, host.ending())) {
        const Rewrite done = RewriteLineBreaks(stage.Next(*here, entry.name, path), host.lines, stage);
        if (done == Rewrite::kNotText && host.left) host.left(path.substr(folder.size()));
      }
    }
  } catch (...) {
    // Every file before the one that failed is new: those that wait go in first, unless one of them
    // fails, which is then the walk's failure.
    stage.Commit();
    throw;
  }
  // A stop that came while a file was read or made ready ends the walk after that file, which goes in
  // with those that wait before it; one that came while they went in has dropped the rest.
  stage.Finish();
}

}  // namespace files
