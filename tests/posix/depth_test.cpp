// A tree far deeper than any thread's stack would take a level for each folder: anyone who may make
// folders can make one, so the walk must come through it whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/posix/posix.h"

namespace posix_depth_test {
namespace {

constexpr std::size_t kDepth = 100000;
constexpr char kFolder[] = "d";

bool Marked(std::size_t level) { return level % 10000 == 0 || level == kDepth - 1; }

// Folders are made and read one inside the other, relative to the last, since their paths grow far
// past what the system takes.
void MakeDeepTree(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (std::size_t level = 0; level < kDepth; ++level) {
    if (Marked(level)) {
      const int file = ::openat(fd, "x.php", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(::write(file, "a\nb", 3), 3);
      ::close(file);
    }
    ASSERT_EQ(::mkdirat(fd, kFolder, 0755), 0) << level;
    const int next = ::openat(fd, kFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0) << level;
  }
  ::close(fd);
}

std::string ReadAt(int folder, const char* name) {
  const int file = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
  char bytes[16];
  const ssize_t n = file < 0 ? 0 : ::read(file, bytes, sizeof bytes);
  if (file >= 0) ::close(file);
  return std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
}

// Goes down to the bottom with one descriptor at a time, then removes the tree level by level on
// the way back up, so that neither this test's stack nor its descriptors grow with the depth.
void RemoveDeepTree(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t level = 0;
  for (int next; (next = ::openat(fd, kFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++level) {
    ::close(fd);
    fd = next;
  }
  for (;;) {
    ::unlinkat(fd, "x.php", 0);
    ::unlinkat(fd, kFolder, AT_REMOVEDIR);
    if (level-- == 0) break;
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
  }
  ::unlinkat(fd, kFolder, AT_REMOVEDIR);
  ::close(fd);
}

TEST(Depth, ATreeAHundredThousandFoldersDeepIsWalkedWhole) {
  test::TempTree tree;
  MakeDeepTree(tree.Root());
  if (HasFatalFailure()) return RemoveDeepTree(tree.Root());

  // In a child, so that a walk that overflows its stack fails this test, not the whole run.
  const int code = test::InChild([&] {
    test::Walk(tree.Root());
    return 0;
  });
  EXPECT_EQ(code, 0) << "100 + the signal that ended the walk";

  int fd = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t level = 0; level < kDepth && fd >= 0; ++level) {
    if (Marked(level)) {
      EXPECT_EQ(ReadAt(fd, "x.php"), "a\r\nb") << "at level " << level;
    }
    const int next = ::openat(fd, kFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
  RemoveDeepTree(tree.Root());
}

}  // namespace
}  // namespace posix_depth_test
