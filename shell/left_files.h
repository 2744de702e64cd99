// The files that a walk left as they were since they are not text, and what the window tells of
// them once the walk is done.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace shell {

struct LeftFiles {
  // How many are named; of the rest only their number is kept, however many a tree holds.
  static constexpr std::size_t kNamed = 10;

  // Takes one, by its path below the walk's folder.
  void Add(const std::string& below);

  std::size_t count = 0;
  std::vector<std::string> named;  // the first kNamed, in the order they were left
};

// The information box's text: how many were left and why, in the user's words, then the first ones
// by their paths, one a line, and how many more. A control character in a path, which would break
// the list's lines, shows as '?'.
std::string LeftFilesText(const LeftFiles& left);

}  // namespace shell
