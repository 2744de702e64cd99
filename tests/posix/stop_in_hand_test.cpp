// A stop (Close, a shutdown, Ctrl+C) that comes once the walk has taken up a file ends the walk after
// that file, which is then new, and so are the files that waited before it; whichever way the file
// in hand is written.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "files/folder_walk.h"
#include "platform/find_file.h"
#include "platform/replace_stage.h"
#include "platform/text_lines.h"
#include "tests/support/support.h"

namespace posix_stop_in_hand_test {
namespace {

TEST(StopWithAFileInHand, FinishesItAndTheFilesBeforeIt) {
  // A file with a second name is written in place, through its record; one without, through a
  // temporary that waits with the files before it.
  for (const bool linked : {false, true}) {
    test::TempTree tree;
    tree.File("a.php", "a\n");
    tree.File("b.php", "b\n");
    if (linked) test::HardLink(tree.Path("b.php"), tree.Path("b.lnk"));
    std::stop_source stop;
    platform::TStrings lines;
    // Files are tested in the order of their names: a.php, b.lnk where it is there, then b.php.
    const int b_php = linked ? 3 : 2;
    int tested = 0;
    const auto ending = [&] {
      // The stop comes as b.php is taken up, a.php waiting: before b.php is read.
      if (++tested == b_php) stop.request_stop();
      return std::string("php");
    };
    files::WalkHost host{ending, lines, stop.get_token()};
    // Which files wait when the stop comes is the stage's rule alone, not the clock's.
    host.files_wait = platform::ReplaceStage::Wait::kAsTheStageLetsIt;
    files::WalkFolder(tree.Root(), platform::faAnyFile, host);
    ASSERT_EQ(tested, b_php);
    EXPECT_EQ(tree.Read("b.php"), "b\r\n") << "the file in hand, linked=" << linked;
    EXPECT_EQ(tree.Read("a.php"), "a\r\n") << "the file that waited before it, linked=" << linked;
  }
}

// The same for the file that comes once the stage is full, which must wait for the files before it
// to go in.
TEST(StopWithAFileInHand, FinishesTheOneAfterAFullStage) {
  test::TempTree tree;
  constexpr int kInHand = static_cast<int>(platform::ReplaceStage::kFiles) + 1;  // a full stage waits before it
  constexpr int kFiles = kInHand + 8;
  for (int n = 0; n < kFiles; ++n) tree.File("f" + std::to_string(1000 + n) + ".php", "f\n");
  std::stop_source stop;
  platform::TStrings lines;
  int tested = 0;
  const auto ending = [&] {
    if (++tested == kInHand) stop.request_stop();
    return std::string("php");
  };
  files::WalkHost host{ending, lines, stop.get_token()};
  // Which files wait when the stop comes is the stage's rule alone, not the clock's.
  host.files_wait = platform::ReplaceStage::Wait::kAsTheStageLetsIt;
  files::WalkFolder(tree.Root(), platform::faAnyFile, host);
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "f" + std::to_string(1000 + n) + ".php";
    ASSERT_EQ(tree.Read(name), n < kInHand ? "f\r\n" : "f\n") << name;
  }
}

}  // namespace
}  // namespace posix_stop_in_hand_test
