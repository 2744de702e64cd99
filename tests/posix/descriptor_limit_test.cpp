// A low limit of open descriptors, as `prlimit --nofile=20:20` or a tight `ulimit -n` sets: every
// descriptor that the walk's threads hold at once (the folders held, the files that wait, the old
// files that the closing threads let go, a listing, the file in hand and its record) is counted in
// what the limit leaves beside those the process holds already, so that no walk fails for want of
// one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/descriptor_budget.h"
#include "platform/process_setup.h"
#include "tests/support/posix/posix.h"

namespace posix_descriptor_limit_test {
namespace {

constexpr char kOld[] = "a\nb\n";
constexpr char kNew[] = "a\r\nb\r\n";

// 120 folders deep, each with three files and a folder beside the way down with a file; every tenth
// also with the routes that hold more at once: a file of two names, written in place through a
// record, a file with its set-user bit, which is given back after the write, and a temporary that a
// killed walk left, which the listing removes.
struct DeepTree {
  std::vector<std::string> files;  // each to be rewritten
  std::vector<std::string> left;   // each to be removed
};

DeepTree MakeDeepTree(const test::TempTree& tree) {
  std::vector<std::string> files, linked, set_user, left;
  std::string level;
  for (int depth = 0; depth < 120; ++depth) {
    for (const char* name : {"a.php", "b.php", "c.php"}) files.push_back(level + name);
    tree.Folder(level + "side");
    files.push_back(level + "side/s.php");
    if (depth % 10 == 2) {
      linked.push_back(level + "l.php");
      set_user.push_back(level + "u.php");
      left.push_back(level + ".tavrolin-4242-17.tmp");
    }
    level += "d/";
    tree.Folder(level.substr(0, level.size() - 1));
  }
  files.push_back(level + "last.php");
  files.insert(files.end(), linked.begin(), linked.end());
  files.insert(files.end(), set_user.begin(), set_user.end());
  for (const std::string& file : files) tree.File(file, kOld);
  for (const std::string& file : linked) test::HardLink(tree.Path(file), tree.Path(file + ".txt"));
  for (const std::string& file : set_user) EXPECT_EQ(::chmod(tree.Path(file).c_str(), 04755), 0);
  for (const std::string& file : left) {
    tree.File(file, "left by a kill\n");
    EXPECT_EQ(::chmod(tree.Path(file).c_str(), 0600), 0);
  }
  return {files, left};
}

// The walk in a child that holds, beside its standard descriptors, `others` more (as a window does:
// its display's connection, its event descriptors), under a limit of `limit`, soft and hard.
int WalkUnderLimit(const test::TempTree& tree, rlim_t limit, int others) {
  return test::InChild([&] {
    ::close_range(3, ~0U, 0);
    for (int n = 0; n < others; ++n) {
      if (::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) return 91;
    }
    const struct rlimit low{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 90;
    platform::SetUpProcess();
    return test::WalkTold(tree.Root());
  });
}

struct Limits {
  const char* name;
  int others;  // descriptors held beside the standard three
};

void PrintTo(const Limits& limits, std::ostream* os) { *os << limits.name; }

class DescriptorLimit : public ::testing::TestWithParam<Limits> {};

// Each limit from a dozen spare descriptors on walks the whole tree; a failure's text is on the
// test's standard error.
TEST_P(DescriptorLimit, EveryLimitWithAFewToSpareWalksTheTree) {
  // On tmpfs, where one sync of the file system is all but free: under the lowest limits each file
  // is made durable on its own.
  test::Mount tmpfs("tmpfs", "size=64m");
  ASSERT_FALSE(tmpfs.Root().empty()) << "this machine would not mount tmpfs";
  const int held = 3 + GetParam().others;
  std::vector<rlim_t> failed;
  for (rlim_t limit = held + platform::kDescriptorsAWalkNeeds; limit <= rlim_t(held) + platform::kDescriptorsAWalkNeeds + 12; ++limit) {
    test::TempTree tree(tmpfs.Root());
    const DeepTree made = MakeDeepTree(tree);
    const int code = WalkUnderLimit(tree, limit, GetParam().others);
    bool done = true;
    for (const std::string& file : made.files) done = done && tree.Read(file) == kNew;
    for (const std::string& file : made.left) done = done && ::access(tree.Path(file).c_str(), F_OK) != 0;
    if (code != 0 || !done) failed.push_back(limit);
  }
  EXPECT_EQ(failed, std::vector<rlim_t>{}) << "the limits under which the walk failed, with " << held << " held";
}

INSTANTIATE_TEST_SUITE_P(Processes, DescriptorLimit,
                         ::testing::Values(Limits{"StandardOnes", 0},
                                           // Qt's window on X11 holds five of its own.
                                           Limits{"AWindows", 5}, Limits{"Many", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace posix_descriptor_limit_test
