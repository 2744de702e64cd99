// The walk where Win32's own limits lie: paths longer than MAX_PATH, which the calls without the
// "\\?\" form refuse.
#include "files/folder_walk.h"

#include <gtest/gtest.h>

#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/system_error.h"
#include "tests/support/win32/win32.h"

namespace win32_folder_walk_test {
namespace {

constexpr char kOld[] = "a\nb";
constexpr char kNew[] = "a\r\nb";

TEST(LongPaths, ATreeDeeperThanMaxPathIsWalkedWholeAndNamedInFull) {
  test::TempTree tree;
  // Thirty levels of 24 characters, and at the bottom the longest name a folder takes: 255.
  constexpr int kDepth = 30;
  const std::string level_name = std::string(24, 'd') + "/";
  const std::string longest = std::string(251, 'n') + ".php";
  std::string folder;
  for (int level = 0; level < kDepth; ++level) {
    folder += level_name;
    tree.Folder(folder);
    tree.File(folder + "x.php", kOld);
    tree.File(folder + "y.txt", kOld);
  }
  tree.File(folder + longest, kOld);
  // The last file the walk comes to, since it lies deepest and sorts last: a failure there must name
  // its path as the user knows it.
  tree.File(folder + "z.php", kOld);
  test::MakeReadOnly(tree.Path(folder + "z.php"));
  ASSERT_GT(tree.Path(folder + "x.php").size(), 3u * MAX_PATH);

  try {
    test::Walk(tree.Root());
    FAIL() << "no failure";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Value(), test::CreateFailure(tree.Path(folder + "z.php"), test::kCodes.read_only));
  }

  std::string at;
  for (int level = 0; level < kDepth; ++level) {
    at += level_name;
    ASSERT_EQ(tree.Read(at + "x.php"), kNew) << "level " << level;
    ASSERT_EQ(tree.Read(at + "y.txt"), kOld) << "level " << level;
  }
  EXPECT_EQ(tree.Read(folder + longest), kNew);
  EXPECT_EQ(tree.Read(folder + "z.php"), kOld);
  EXPECT_EQ(test::FolderNames(tree.Path(folder)),
            (std::vector<std::string>{longest, "x.php", "y.txt", "z.php"}));

  // The rewrite of one file by its full path takes the same paths.
  platform::TStrings lines;
  test::WriteFile(tree.Path(folder + "x.php"), kOld);
  files::RewriteLineBreaks(tree.Path(folder + "x.php"), lines);
  EXPECT_EQ(tree.Read(folder + "x.php"), kNew);
}

// The walk asks the system to fail a call on a drive without its disk rather than ask the user, for
// its own thread alone: the process's mode, as it was inherited, stays.
TEST(ErrorMode, TheWalkSetsItsThreadsModeAndLeavesTheProcesss) {
  test::TempTree tree;
  tree.Folder("sub");
  tree.File("sub/a.php", kOld);
  const UINT process = ::GetErrorMode();
  const DWORD thread = ::GetThreadErrorMode();
  test::Walk(tree.Root());
  EXPECT_EQ(::GetErrorMode(), process);
  EXPECT_EQ(::GetThreadErrorMode(), static_cast<DWORD>(SEM_FAILCRITICALERRORS));
  ::SetThreadErrorMode(thread, nullptr);
  EXPECT_EQ(tree.Read("sub/a.php"), kNew);
}

}  // namespace
}  // namespace win32_folder_walk_test
