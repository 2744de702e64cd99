// How a walk shares out the descriptors that the limit of open files leaves it beside those the
// process holds as it starts (the standard three, a window's own): every descriptor that the walk's
// threads may hold at once is counted in it, so that no open of the walk's finds the limit.
#pragma once

#include <cstddef>

namespace platform {

struct DescriptorBudget {
  // The most folders that a FolderChain holds at once, 2 at the least; it opens one more for a moment
  // as it goes down or back up.
  std::size_t folders;
  // The most files that wait in the stage at once, 1 at the least: each holds its read and its
  // temporary, and, where its folder is not the walk's any more, a hold on that.
  std::size_t files;
  // Whether the old files that went out are let go on the closing threads while the walk goes on:
  // each holds its read and its folder's hold until then, as many stages' worth as those threads run
  // and queue. Where the limit leaves no room for them, the walk's thread lets them go itself before
  // it goes on.
  bool let_go_behind;
};

// What the walk's own thread may hold beside the folders and the files that wait: a listing, with a
// record that it finishes or a temporary that it removes, or else the file in hand (its read, its
// temporary, or its record and the file opened to write it, a look at what is mounted onto its name
// or a copy-up, a hold on its folder); and a few for the process's other threads, as a window opens
// some while it runs.
inline constexpr std::size_t kDescriptorsInHand = 8;

// The fewest spare descriptors with which a walk walks any tree: the walk's own, two folders and
// one file waiting. With fewer it goes as far as they let it, and where an open finds the limit it
// stops there with the system's "Too many open files", naming what it could not open.
inline constexpr std::size_t kDescriptorsAWalkNeeds = kDescriptorsInHand + 3 + 3;

// The budget of a walk that may open `spare` descriptors beside those the process holds.
DescriptorBudget BudgetFor(std::size_t spare);

// The budget of a walk that starts now: the limit of open files less the descriptors open.
DescriptorBudget WalkBudget();

}  // namespace platform
