// The folder walk: one folder, given as a folder pattern, and every folder below it, depth first,
// each folder's files before its sub-folders. Every file whose full path ends in the ending goes to
// the line-break rewrite. Links, pipes, sockets and devices are passed over, so the walk stays inside
// the tree and never blocks; a folder that cannot be listed is passed over silently.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/text_lines.h"

namespace files {

// The wildcard after a folder's path that makes it a folder pattern: every name in the folder.
inline constexpr char kAllNames[] = "*.*";

// What the walk borrows from the window that starts it.
struct WalkHost {
  // The ending as typed now; asked again for every file that is tested.
  std::function<std::string()> ending;
  // The text field that the rewrite works through.
  platform::TStrings& lines;
};

// One entry of a folder, by its exact name.
struct Entry {
  std::string name;
  bool folder = false;
};

// A folder's entries, files first, then folders, each in enumeration order; taken from the front.
struct Listing {
  std::vector<Entry> entries;
  std::size_t taken = 0;
};

// Takes the first entry out of `listing` into `entry`; false when none is left.
bool NextEntry(Listing& listing, Entry& entry);

// Walks the folder that `pattern` (a folder path ending in '/', then "*.*") names. Failures of the
// rewrite leave it at once, on every level, as they came.
void WalkFolder(const std::string& pattern, int attr, const WalkHost& host);

}  // namespace files
