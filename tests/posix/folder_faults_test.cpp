// Folders that fail while the walk opens or lists them. One that is gone, or that this user may not
// read, is passed over, as one that is not there; any other failure, a disk's error or the system's
// resources running out, stops the walk with the folder's path, since going on would leave its files
// out and still say the walk was done.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/process_setup.h"
#include "platform/replace_stage.h"
#include "platform/system_error.h"
#include "tests/support/faults.h"
#include "tests/support/posix/posix.h"

namespace posix_folder_faults_test {
namespace {

using test::Call;

constexpr char kOld[] = "a\nb";
constexpr char kNew[] = "a\r\nb";

struct FolderFault {
  const char* what;
  test::Fault fault;
  bool stops;
};
void PrintTo(const FolderFault& c, std::ostream* os) { *os << c.what; }

// The tree: a.php, then the folders sub (holding b.php) and z (holding c.php), in that order.
class FolderFails : public testing::TestWithParam<FolderFault> {};

TEST_P(FolderFails, StopsTheWalkWithTheFolderOrPassesItOver) {
  const FolderFault& c = GetParam();
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.Folder("sub");
  tree.File("sub/b.php", kOld);
  tree.Folder("z");
  tree.File("z/c.php", kOld);

  platform::Failure failure;
  {
    test::InjectedFault fault(c.fault);
    try {
      test::Walk(tree.Root());
    } catch (const platform::EFOpenError& e) {
      failure = e.Value();
    }
    ASSERT_TRUE(fault.Struck()) << c.what;
  }
  EXPECT_EQ(tree.Read("a.php"), kNew) << c.what;
  EXPECT_EQ(tree.Read("sub/b.php"), kOld) << c.what;
  if (c.stops) {
    EXPECT_EQ(failure, test::OpenFailure(tree.Path("sub/"), c.fault.error)) << c.what;
    EXPECT_EQ(tree.Read("z/c.php"), kOld) << c.what << ": the walk went no further";
  } else {
    EXPECT_EQ(failure, platform::Failure{}) << c.what;
    EXPECT_EQ(tree.Read("z/c.php"), kNew) << c.what << ": the walk went on";
  }
}

// What the walk does to open and list "sub", in order: open it, look at it, open "." of it for the
// listing, start the listing, read it entry by entry.
INSTANTIATE_TEST_SUITE_P(Folders, FolderFails, testing::Values(
    FolderFault{"the open of the folder fails with EIO", {Call::kOpen, "sub", EIO}, true},
    FolderFault{"the open runs out of descriptors", {Call::kOpen, "sub", EMFILE}, true},
    FolderFault{"the look at the opened folder fails", {Call::kStatus, "", EIO, 1, "sub"}, true},
    FolderFault{"the folder's own open for its listing fails", {Call::kOpen, ".", ENOMEM, 1, "sub"}, true},
    FolderFault{"the listing cannot start", {Call::kList, "", ENOMEM, 1, "sub"}, true},
    FolderFault{"its first read fails", {Call::kList, "", EIO, 2, "sub"}, true},
    FolderFault{"a later read fails", {Call::kList, "", EIO, 4, "sub"}, true},
    FolderFault{"the folder went", {Call::kOpen, "sub", ENOENT}, false},
    FolderFault{"the folder became a link", {Call::kOpen, "sub", ELOOP}, false},
    FolderFault{"this user may not read it", {Call::kOpen, "sub", EACCES}, false},
    FolderFault{"this user may list it but not enter it", {Call::kOpen, ".", EACCES, 1, "sub"}, false}));

TEST(FolderFails, AFolderFurtherUpThatCannotBeOpenedAgainStopsTheWalk) {
  // Deeper than the folders held at once, so that the way back up opens each folder above as ".."
  // of the one below; the file after the deep branch is where a walk that skipped the rest would
  // show it.
  test::TempTree tree;
  std::string deep;
  for (std::size_t level = 0; level < platform::FolderChain::kHeldFolders + 4; ++level) {
    deep += "d";
    tree.Folder(deep);
    deep += "/";
  }
  tree.File(deep + "x.php", kOld);
  tree.Folder("z");
  tree.File("z/c.php", kOld);

  platform::Failure failure;
  {
    test::InjectedFault fault({Call::kOpen, "..", EIO});
    try {
      test::Walk(tree.Root());
    } catch (const platform::EFOpenError& e) {
      failure = e.Value();
    }
    ASSERT_TRUE(fault.Struck());
  }
  EXPECT_EQ(tree.Read(deep + "x.php"), kNew);
  EXPECT_EQ(tree.Read("z/c.php"), kOld) << "the walk went no further";
  // The first folder opened again is the lowest that gave its descriptor back.
  std::string above;
  for (std::size_t level = 0; level < 4; ++level) above += "d/";
  EXPECT_EQ(failure, test::OpenFailure(tree.Path(above), EIO));
}

// A low limit on the descriptors a process may have open, as `ulimit -Sn 32` sets, below the depth
// of a tree: the start-up raises the limit to the hard one, and where that is as low, the walk
// holds no more folders open, and lets no more files wait to go in together, than it leaves room
// for: deep down, a folder of more files than ever wait at once.
TEST(FolderFails, ALowLimitOnOpenDescriptorsStopsNoWalk) {
  test::TempTree tree;
  std::string deep;
  std::vector<std::string> files;
  for (std::size_t level = 0; level < 2 * platform::FolderChain::kHeldFolders; ++level) {
    deep += "d";
    tree.Folder(deep);
    deep += "/";
    if (level % 10 == 9) files.push_back(deep + "x.php");
  }
  for (std::size_t n = 0; n < 2 * platform::ReplaceStage::kFiles; ++n) files.push_back(deep + std::to_string(n) + ".php");
  files.push_back("z.php");
  for (const rlim_t hard : {rlim_t{4096}, rlim_t{32}}) {
    for (const std::string& file : files) tree.File(file, kOld);
    const int code = test::InChild([&] {
      const struct rlimit low{32, hard};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 90;
      platform::SetUpProcess();
      struct rlimit now {};
      if (::getrlimit(RLIMIT_NOFILE, &now) != 0 || now.rlim_cur != hard) return 2;
      return test::WalkTold(tree.Root());
    });
    EXPECT_EQ(code, 0) << "2: not raised; hard limit " << hard;
    for (const std::string& file : files) EXPECT_EQ(tree.Read(file), kNew) << file << ", hard limit " << hard;
  }
}

}  // namespace
}  // namespace posix_folder_faults_test
