// The walk and the rewrite at sizes a user's tree can reach: a file of 1 GiB, a tree deeper than the
// system's path limit, a folder of 100,000 entries.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "files/folder_walk.h"
#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "platform/line_breaks.h"
#include "tests/support.h"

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

TEST(Scale, ATreeDeeperThanThePathLimitIsWalkedAsFarAsPathsReach) {
  test::TempTree tree;
  // Folders are made one inside the other relative to the last, since their full paths grow past
  // what the system takes.
  const std::size_t depth = PATH_MAX / 3 + 100;
  int fd = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<std::size_t> reachable;
  for (std::size_t level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, "dd", 0755), 0);
    const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    const int file = ::openat(fd, "x.php", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "a\nb", 3), 3);
    ::close(file);
    // A folder the walk can list, whose file it can then open: the path and its end fit.
    if (tree.Root().size() + 3 * (level + 1) + std::strlen("x.php") < PATH_MAX) reachable.push_back(level);
  }
  ::close(fd);
  ASSERT_LT(reachable.size(), depth);

  // The first file whose path is too long to open ends the walk like any file that cannot be opened;
  // a folder whose own path is too long is passed over. Either way nothing reachable is left out.
  try {
    test::Walk(tree.Root());
  } catch (const platform::EFOpenError& e) {
    EXPECT_TRUE(e.Message().ends_with("File name too long")) << e.Message().substr(e.Message().size() - 60);
  }
  std::string path = tree.Root();
  for (std::size_t level : reachable) {
    path += "dd/";
    ASSERT_EQ(level + 1, (path.size() - tree.Root().size()) / 3);
    EXPECT_EQ(test::ReadFile(path + "x.php"), "a\r\nb") << "level " << level;
  }
}

TEST(Scale, AFolderOfAHundredThousandEntries) {
  constexpr int kEntries = 100000;
  test::TempTree tree;
  for (int i = 0; i < kEntries; ++i) tree.File("f" + std::to_string(i) + (i % 2 ? ".txt" : ".php"), "a\nb");
  test::Walk(tree.Root());
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_EQ(tree.Read("f" + std::to_string(i) + (i % 2 ? ".txt" : ".php")), i % 2 ? "a\nb" : "a\r\nb") << i;
  }
}

}  // namespace
