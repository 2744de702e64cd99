// The folder walk: one folder and every folder below it, depth first, each folder's files before its
// sub-folders. Every file whose full path ends in the ending goes to the line-break rewrite. Each
// folder and file is reached from the folder it was listed in, never through a link, so the walk
// stays inside the tree however the tree changes while it runs; pipes, sockets and devices are
// passed over, so it never blocks. A folder that is gone, or that this user may not list or enter,
// is passed over silently; one that fails otherwise (a disk's error) stops the walk like a file.
// A chosen file that is not text is left as it was, and the walk goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/name_store.h"
#include "platform/replace_stage.h"
#include "platform/text_lines.h"

namespace files {

// What the walk borrows from the window that starts it.
struct WalkHost {
  // The ending as typed now; asked again for every file that is tested.
  std::function<std::string()> ending;
  // The text field that the rewrite works through.
  platform::TStrings& lines;
  // Asked before each entry: once a stop is requested, the walk ends, between two files, so that
  // every file is left rewritten or untouched.
  std::stop_token stop = {};
  // Told after each file rewritten, on the walk's thread.
  std::function<void()> rewritten = {};
  // Told of each file that is not text (a NUL byte, a UTF-16 or UTF-32 mark) and so was left as it
  // was, by its path below the walk's folder, on the walk's thread.
  std::function<void(const std::string& below)> left = {};
  // How long a file made ready may wait for those after it, to be made durable with them, while the
  // walk goes on: another program that opens it to write it waits as long.
  platform::ReplaceStage::Wait files_wait = platform::ReplaceStage::Wait::kAMoment;
};

// One entry of a folder, by its exact name.
struct Entry {
  std::string name;
  bool folder = false;
};

// A folder's entries, files first, then folders, each in enumeration order; taken from the front.
// The names stay where the folder's listing read them, since a folder may hold millions.
struct Listing {
  platform::NameStore names;
  std::vector<platform::NameStore::Place> entries;  // where each entry's name is kept in `names`
  std::size_t files = 0;  // how many of the entries, from the first, are files
  std::size_t taken = 0;
};

// Takes the first entry out of `listing` into `entry`; false when none is left.
bool NextEntry(Listing& listing, Entry& entry);

// Walks the folder at `folder`, a path that ends in a path delimiter. `attr` says which kinds of
// entry its listing takes, as for FindFirst; every folder below it takes all. Failures of the rewrite
// leave it at once, on every level, as they came; a folder that fails to open or to list raises
// EFOpenError with its path.
void WalkFolder(const std::string& folder, int attr, const WalkHost& host);

}  // namespace files
