#include "platform/descriptor_budget.h"

#include <algorithm>

#include "platform/folder.h"
#include "platform/process_setup.h"
#include "platform/replace_stage.h"

namespace platform {
namespace {

// A waiting file's read, temporary and folder's hold; once it is in, its read and the hold go on
// to the closing threads, of which as many batches are held at once as the threads run and queue.
constexpr std::size_t kWaitingFile = 3;
constexpr std::size_t kLetGoFile = 2 * ReplaceStage::kClosingBatches;

}  // namespace

DescriptorBudget BudgetFor(std::size_t spare) {
  const std::size_t free = spare > kDescriptorsInHand ? spare - kDescriptorsInHand : 0;
  DescriptorBudget budget{};
  // The chain opens one more than it holds, for a moment.
  budget.folders = std::clamp<std::size_t>(free / 4, 2, FolderChain::kHeldFolders);
  const std::size_t rest = free > budget.folders + 1 ? free - budget.folders - 1 : 0;
  // As many files wait as their descriptors and those of the old files behind them leave room for,
  // and no more than a forty-eighth of what is free, the share that the stage's batches were made
  // for; where not even one file and the old ones fit, one waits and the old ones go at once.
  const std::size_t each = kWaitingFile + kLetGoFile;
  budget.let_go_behind = rest >= each;
  budget.files = budget.let_go_behind ? std::clamp<std::size_t>(std::min(free / 48, rest / each), 1, ReplaceStage::kFiles) : 1;
  return budget;
}

DescriptorBudget WalkBudget() {
  const std::size_t limit = OpenFilesLimit();
  const std::size_t open = OpenDescriptors();
  return BudgetFor(limit > open ? limit - open : 0);
}

}  // namespace platform
