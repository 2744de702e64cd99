// Temporaries beside the files: one that a killed walk left is removed by the next walk that meets
// it; one that a running write holds, or that another user made under such a name, is left; and
// none is ever a file to rewrite, whatever the ending.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/posix/posix.h"

namespace posix_temporaries_test {
namespace {

using Names = std::vector<std::string>;

constexpr char kLeft[] = ".tavrolin-4242-17.tmp";
constexpr char kText[] = "half\nwritten\n";

struct LeftTemporary {
  const char* what;
  // Arranges the temporary; may hand back a descriptor that holds it while the walk runs.
  int (*arrange)(const std::string& path);
  bool removed;
};
void PrintTo(const LeftTemporary& c, std::ostream* os) { *os << c.what; }

class Temporaries : public testing::TestWithParam<LeftTemporary> {};

TEST_P(Temporaries, AreRemovedOnlyWhenAKilledWalkLeftThemAndNeverRewritten) {
  const LeftTemporary& c = GetParam();
  test::TempTree tree;
  tree.File(kLeft, kText);
  ASSERT_EQ(::chmod(tree.Path(kLeft).c_str(), 0600), 0);
  const int held = c.arrange(tree.Path(kLeft));

  test::Walk(tree.Root(), "tmp");
  if (c.removed) {
    EXPECT_EQ(test::FolderNames(tree.Root()), Names{}) << c.what;
  } else {
    EXPECT_EQ(tree.Read(kLeft), kText) << c.what << ": left, and not rewritten";
  }
  if (held >= 0) ::close(held);
}

INSTANTIATE_TEST_SUITE_P(Left, Temporaries, testing::Values(
    LeftTemporary{"left by a killed walk of this user", [](const std::string&) { return -1; }, true},
    LeftTemporary{"held by a running write",
                  [](const std::string& path) {
                    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                    struct flock lock {};
                    lock.l_type = F_WRLCK;
                    lock.l_whence = SEEK_SET;
                    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
                    return fd;
                  },
                  false},
    LeftTemporary{"another user's, under such a name",
                  [](const std::string& path) {
                    EXPECT_EQ(::chown(path.c_str(), test::kNobody, test::kNobody), 0);
                    return -1;
                  },
                  false},
    LeftTemporary{"this user's, but others may write it",
                  [](const std::string& path) {
                    EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
                    return -1;
                  },
                  false}));

}  // namespace
}  // namespace posix_temporaries_test
