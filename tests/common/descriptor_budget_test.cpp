// How a walk shares out the descriptors it may open: whatever is spare, the folders it holds, the
// files that wait, the old files let go behind them and what the walk's thread holds in hand add up
// to no more, and the shares grow to the stage's and the chain's own bounds where there is room.
#include "platform/descriptor_budget.h"

#include <gtest/gtest.h>

#include "platform/folder.h"
#include "platform/replace_stage.h"

namespace common_descriptor_budget_test {
namespace {

using platform::BudgetFor;
using platform::DescriptorBudget;

// What the walk's threads hold at most under `budget`: the chain one more than its folders for a
// moment, each waiting file its read, its temporary and its folder's hold, each old file its read
// and its folder's hold in as many batches as the closing threads run and queue.
std::size_t MostHeld(const DescriptorBudget& budget) {
  const std::size_t behind = budget.let_go_behind ? 2 * platform::ReplaceStage::kClosingBatches * budget.files : 0;
  return budget.folders + 1 + 3 * budget.files + behind + platform::kDescriptorsInHand;
}

TEST(DescriptorBudget, NeverHoldsMoreThanIsSpare) {
  for (std::size_t spare = platform::kDescriptorsAWalkNeeds; spare <= 20000; ++spare) {
    const DescriptorBudget budget = BudgetFor(spare);
    ASSERT_LE(MostHeld(budget), spare) << spare << " spare";
    ASSERT_GE(budget.folders, 2u) << spare;
    ASSERT_GE(budget.files, 1u) << spare;
  }
}

TEST(DescriptorBudget, BelowWhatAWalkNeedsItHoldsTheLeast) {
  for (std::size_t spare : {std::size_t{0}, std::size_t{1}, platform::kDescriptorsAWalkNeeds - 1}) {
    const DescriptorBudget budget = BudgetFor(spare);
    EXPECT_EQ(budget.folders, 2u) << spare;
    EXPECT_EQ(budget.files, 1u) << spare;
    EXPECT_FALSE(budget.let_go_behind) << spare;
  }
}

TEST(DescriptorBudget, WithRoomTheSharesReachTheirBounds) {
  for (std::size_t spare : {std::size_t{20000}, std::size_t{1} << 24}) {
    const DescriptorBudget budget = BudgetFor(spare);
    EXPECT_EQ(budget.folders, platform::FolderChain::kHeldFolders) << spare;
    EXPECT_EQ(budget.files, platform::ReplaceStage::kFiles) << spare;
    EXPECT_TRUE(budget.let_go_behind) << spare;
  }
  // As soon as one file and the old ones behind it fit, they are let go behind the walk.
  std::size_t spare = platform::kDescriptorsAWalkNeeds;
  while (!BudgetFor(spare).let_go_behind) ++spare;
  EXPECT_EQ(MostHeld(BudgetFor(spare)), spare);
}

}  // namespace
}  // namespace common_descriptor_budget_test
