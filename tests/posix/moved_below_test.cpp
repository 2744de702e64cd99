// A folder moved out of the tree while the walk is deep below it: the folders above it are still in
// the tree, and what they hold after the moved one must be walked, or the walk must say that it could
// not be; it never ends as done with them left out.
#include <cstdio>

#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/folder.h"
#include "tests/support/posix/posix.h"

namespace posix_moved_below_test {
namespace {

TEST(MovedBelowTheWalk, LeavesNoFolderAboveItOutInSilence) {
  test::TempTree tree, outside;
  const std::size_t held = platform::FolderChain::kHeldFolders;
  const std::size_t depth = held + 6;
  std::string folder, after;
  for (std::size_t level = 1; level <= depth; ++level) {
    folder += "d/";
    tree.Folder(folder);
    // A sibling walked after d/, from a folder deep enough to have given its descriptor back.
    if (level == depth - held) {
      tree.Folder(folder + "zz");
      after = folder + "zz/after.php";
      tree.File(after, "after\n");
    }
  }
  tree.File(folder + "deep.php", "deep\n");
  tree.File("top.php", "top\n");
  // The folder just below the sibling's: moved away once the walk is at the bottom.
  std::string moved;
  for (std::size_t level = 0; level <= depth - held; ++level) moved += "d/";
  int tested = 0;
  bool failed = false;
  try {
    test::Walk(tree.Root(), [&] {
      // top.php is tested first, then deep.php from the innermost folder.
      if (++tested == 2) {
        EXPECT_EQ(std::rename(tree.Path(moved).c_str(), outside.Path("moved").c_str()), 0);
      }
      return std::string("php");
    });
  } catch (const platform::Exception&) {
    failed = true;
  }
  ASSERT_GE(tested, 2) << "the walk reached the bottom";
  EXPECT_TRUE(failed || tree.Read(after) == "after\r\n")
      << "the walk ended as done, and left out a folder that is still in the tree";
}

}  // namespace
}  // namespace posix_moved_below_test
