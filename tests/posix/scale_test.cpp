// The walk and the rewrite at sizes a user's tree can reach: a file of 1 GiB, a tree deeper than the
// system's path limit, a folder of 100,000 entries.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "files/folder_walk.h"
#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "platform/folder.h"
#include "platform/line_breaks.h"
#include "tests/support/posix/posix.h"

namespace posix_scale_test {
namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::TStrings;

TEST(Scale, AFileOfOneGibibyteIsRewrittenExactly) {
  // One MiB of text repeated; it ends in a lone LF, so its adjusted form repeats as well.
  std::string chunk;
  for (unsigned line = 0; chunk.size() < (1u << 20); ++line) {
    chunk += std::string(10 + line % 50, static_cast<char>('a' + line % 26));
    chunk += line % 7 == 0 ? "\r\n" : line % 11 == 0 ? "\r" : "\n";
  }
  chunk.resize(1u << 20);
  chunk.back() = '\n';
  const std::string adjusted = platform::AdjustLineBreaksReference(chunk);
  constexpr int kChunks = 1024;

  test::TempTree tree;
  {
    const int fd = ::open(tree.Path("big.php").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kChunks; ++i) ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
    ::close(fd);
  }
  test::Walk(tree.Root());

  const int fd = ::open(tree.Path("big.php").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(test::Lstat(tree.Path("big.php")).st_size, off_t(adjusted.size()) * kChunks);
  std::string piece(adjusted.size(), '\0');
  for (int i = 0; i < kChunks; ++i) {
    ASSERT_EQ(::read(fd, piece.data(), piece.size()), ssize_t(piece.size()));
    ASSERT_EQ(piece, adjusted) << "chunk " << i;
  }
  ::close(fd);
}

TEST(Scale, ATreeDeeperThanThePathLimitIsWalkedWhole) {
  test::TempTree tree;
  // Folders are made one inside the other relative to the last, since their full paths grow past
  // what the system takes; deeper, too, than the descriptors the walk holds at once.
  const std::size_t depth = PATH_MAX / 3 + 100;
  ASSERT_GT(depth, 2 * platform::FolderChain::kHeldFolders);
  int fd = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
  for (std::size_t level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, "dd", 0755), 0);
    for (const char* name : {"x.php", "y.txt"}) {
      const int file = ::openat(fd, name, O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(file, "a\nb", 3), 3);
      ::close(file);
    }
    const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);

  EXPECT_NO_THROW(test::Walk(tree.Root()));

  // Read back level by level, through descriptors, as the walk went.
  fd = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
  for (std::size_t level = 0; level < depth; ++level) {
    for (const auto& [name, expected] : {std::pair{"x.php", "a\r\nb"}, std::pair{"y.txt", "a\nb"}}) {
      const int file = ::openat(fd, name, O_RDONLY);
      char bytes[16];
      const ssize_t n = ::read(file, bytes, sizeof bytes);
      ::close(file);
      ASSERT_EQ(std::string(bytes, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), expected)
          << name << " at level " << level;
    }
    const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
}

TEST(Scale, AFolderOfAHundredThousandEntries) {
  constexpr int kEntries = 100000;
  // In memory: on the disk, the walk's 50,000 swaps and the removal of the folder wait on the
  // journal (and its discards) behind whatever the tests beside it write, up to minutes; the width
  // of the folder is what counts here, and tmpfs lists it as any file system does.
  const test::Mount memory("tmpfs", "size=1g,nr_inodes=400k");
  ASSERT_FALSE(memory.Root().empty()) << "no tmpfs";
  test::TempTree tree(memory.Root());
  for (int i = 0; i < kEntries; ++i) tree.File("f" + std::to_string(i) + (i % 2 ? ".txt" : ".php"), "a\nb");
  test::Walk(tree.Root());
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_EQ(tree.Read("f" + std::to_string(i) + (i % 2 ? ".txt" : ".php")), i % 2 ? "a\nb" : "a\r\nb") << i;
  }
}

}  // namespace
}  // namespace posix_scale_test
