// How long the files that wait in the stage are held: a file that goes in at once after them (one
// streamed in pieces, or one larger than the stage) may take as long to read as the disk makes it,
// so the files before it are in place, their leases let go, before its first byte is read. A file
// that may wait with them is read while they wait, as a batch is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "files/folder_walk.h"
#include "platform/file_calls.h"
#include "platform/find_file.h"
#include "platform/line_breaks.h"
#include "platform/replace_stage.h"
#include "platform/text_lines.h"
#include "tests/support/posix/posix.h"

namespace posix_stage_wait_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::HandleId;
using Names = std::vector<std::string>;

std::string Old(const std::string& name) { return name + "\nsmall\n"; }
std::string New(const std::string& name) { return name + "\r\nsmall\r\n"; }

Names SmallNames() {
  Names names;
  for (int n = 10; n < 30; ++n) names.push_back(std::to_string(n) + ".txt");
  return names;
}

// A text of at least `size` bytes, of lines that each grow by one byte.
std::string Lines(std::size_t size) {
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) text += "a line of the large file\n";
  return text;
}

struct Next {
  const char* name;
  std::size_t size;            // of the file after the small ones
  std::size_t whole_up_to;     // the streaming bound
  bool small_ones_in;          // whether the small files are in place at its first read
};

void PrintTo(const Next& next, std::ostream* os) { *os << next.name; }

class StageWait : public ::testing::TestWithParam<Next> {};

// Which the small files are at the large file's first read: in place (their names hold the new text
// and take a writer at once, as no lease holds them any more), or still waiting with their old text.
struct AtFirstRead {
  std::mutex mutex;
  bool seen = false;
  Names in_place, waiting, refused_writer;
};

TEST_P(StageWait, TheFilesBeforeOneThatGoesInAtOnceAreInBeforeItIsRead) {
  const Next& next = GetParam();
  test::TempTree tree;
  const Names small = SmallNames();
  for (const std::string& name : small) tree.File(name, Old(name));
  const std::string large = Lines(next.size);
  tree.File("zz-large.txt", large);
  struct stat large_st {};
  ASSERT_EQ(::stat(tree.Path("zz-large.txt").c_str(), &large_st), 0);

  AtFirstRead at;
  const auto look = [&] {
    for (const std::string& name : small) {
      if (tree.Read(name) != New(name)) {
        at.waiting.push_back(name);
        continue;
      }
      at.in_place.push_back(name);
      // A writer that the lease of a waiting file held would have to wait: it must not.
      const int fd = ::open(tree.Path(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        at.refused_writer.push_back(name + ": " + std::to_string(errno));
      } else {
        ::close(fd);
      }
    }
  };
  {
    // The sync workers and the closing threads ask the seam too.
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view, HandleId handle) {
      if (call != Call::kRead || handle < 0) return platform::file_calls::Outcome{};
      struct stat st {};
      if (::fstat(static_cast<int>(handle), &st) != 0 || st.st_dev != large_st.st_dev || st.st_ino != large_st.st_ino) {
        return platform::file_calls::Outcome{};
      }
      std::lock_guard lock(at.mutex);
      if (!at.seen) {
        at.seen = true;
        look();
      }
      return platform::file_calls::Outcome{};
    });
    platform::TStrings lines(platform::TStrings::kDefaultCapacity,
                             platform::Streaming{next.whole_up_to, platform::Pieces{std::size_t{64} << 10, std::uint64_t{1} << 20}});
    files::WalkHost host{[] { return std::string("txt"); }, lines};
    // No file goes in for the clock: only the stage's own rule puts them in.
    host.files_wait = platform::ReplaceStage::Wait::kAsTheStageLetsIt;
    EXPECT_NO_THROW(files::WalkFolder(tree.Root(), platform::faAnyFile, host));
  }

  std::lock_guard lock(at.mutex);
  ASSERT_TRUE(at.seen) << "the large file was read";
  if (next.small_ones_in) {
    EXPECT_EQ(at.in_place, small);
    EXPECT_EQ(at.waiting, Names{});
  } else {
    // Batches of them may have gone in meanwhile, as their syncs came back; the last one made ready
    // waits for a batch of those after it.
    EXPECT_NE(std::find(at.waiting.begin(), at.waiting.end(), small.back()), at.waiting.end())
        << "a file that may wait with them is read while they wait";
  }
  EXPECT_EQ(at.refused_writer, Names{});
  for (const std::string& name : small) EXPECT_EQ(tree.Read(name), New(name)) << name;
  EXPECT_EQ(tree.Read("zz-large.txt"), platform::AdjustLineBreaks(large));
  EXPECT_EQ(test::FolderNames(tree.Root()).size(), small.size() + 1) << "nothing left beside them";
}

INSTANTIATE_TEST_SUITE_P(
    Files, StageWait,
    ::testing::Values(
        // Streamed from a small bound on, in pieces: the window's files of over 16 MiB.
        Next{"Streamed", std::size_t{1} << 20, std::size_t{64} << 10, true},
        // Loaded whole, but larger than the stage takes: it goes in alone after them.
        Next{"WholeLargerThanTheStage", platform::ReplaceStage::kBytes + 1, std::size_t{16} << 20, true},
        // Loaded whole and small enough to wait with them.
        Next{"WholeThatMayWaitWithThem", std::size_t{64} << 10, std::size_t{16} << 20, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace posix_stage_wait_test
