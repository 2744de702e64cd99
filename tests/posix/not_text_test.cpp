// Files that are not text where a mere open for writing would change them: an overlay copies a file
// of its lower layer up at the first such open, with a new change time and, for a file of several
// links without an index, a new inode.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/posix/posix.h"

namespace posix_not_text_test {
namespace {

using namespace std::string_literals;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A file that is not text stays in the lower layer, the same file with the same times in the merged
// view, its links one file, whether a NUL byte or only its UTF-16 mark tells it; the text beside it
// is rewritten, on the first walk and on the next, which finds it up already.
TEST(NotText, AFileInAnOverlaysLowerLayerStaysThere) {
  const std::string bytes = "\xFF\xFE" "a\0\r\0\n\0"s;
  const std::string wide = "\xFF\xFE\x0A\x4E\x77\x6D";  // 上海, no NUL byte
  for (const char* options : {"index=off", "index=on"}) {
    SCOPED_TRACE(options);
    test::Mount overlay(
        [&](const std::string& lower) {
          test::WriteFile(lower + "bin.php", bytes);
          test::HardLink(lower + "bin.php", lower + "link.php");
          test::WriteFile(lower + "wide.php", wide);
          test::WriteFile(lower + "text.php", "a\nb\n");
        },
        options);
    ASSERT_FALSE(overlay.Root().empty()) << "this machine would not mount an overlay";
    const struct stat before = test::Lstat(overlay.Path("bin.php"));
    const struct stat wide_before = test::Lstat(overlay.Path("wide.php"));
    for (int walk = 0; walk < 2; ++walk) {
      test::Walk(overlay.Root());
      EXPECT_EQ(test::ReadFile(overlay.Path("text.php")), "a\r\nb\r\n");
    }
    const struct stat after = test::Lstat(overlay.Path("bin.php"));
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_TRUE(SameTime(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(SameTime(after.st_ctim, before.st_ctim)) << "copied up";
    EXPECT_EQ(test::IdOf(overlay.Path("bin.php")), test::IdOf(overlay.Path("link.php")));
    for (const char* name : {"bin.php", "link.php"}) EXPECT_EQ(test::ReadFile(overlay.Path(name)), bytes) << name;
    const struct stat wide_after = test::Lstat(overlay.Path("wide.php"));
    EXPECT_EQ(wide_after.st_ino, wide_before.st_ino);
    EXPECT_TRUE(SameTime(wide_after.st_ctim, wide_before.st_ctim)) << "copied up";
    EXPECT_EQ(test::ReadFile(overlay.Path("wide.php")), wide);
    std::string upper = overlay.Lower("");
    upper.replace(upper.size() - 6, 5, "upper");
    EXPECT_EQ(test::FolderNames(upper), std::vector<std::string>{"text.php"}) << upper;
  }
}

}  // namespace
}  // namespace posix_not_text_test
