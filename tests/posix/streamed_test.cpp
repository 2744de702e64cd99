// A file streamed from itself into its replacement, where POSIX shows more of what happens to it: a
// NUL in its last piece leaves even its times as they were, a walk killed at any call leaves what
// the next walk finishes, and a file that another program writes between the look and the save is
// left to that program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "files/folder_walk.h"
#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/find_file.h"
#include "platform/line_breaks.h"
#include "platform/text_lines.h"
#include "tests/support/posix/posix.h"

namespace posix_streamed_test {
namespace {

using platform::AdjustLineBreaksReference;
using platform::TStrings;
using Names = std::vector<std::string>;
using namespace std::string_literals;

TStrings Streamed() { return TStrings(TStrings::kDefaultCapacity, platform::Streaming{0, platform::Pieces{32, 100}}); }

std::string LongText(const std::string& tail) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "line " + std::to_string(line) + "\n";
  return text + tail;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

TEST(Streamed, ANulInTheLastPieceLeavesTheFileItsBytesAndItsTimes) {
  for (const bool two_names : {false, true}) {
    SCOPED_TRACE(two_names ? "in place" : "through a temporary");
    test::TempTree tree;
    const std::string text = LongText("end\r\0"s);
    tree.File("a.php", text);
    if (two_names) test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
    const struct stat before = test::Lstat(tree.Path("a.php"));
    const Names names = test::FolderNames(tree.Root());
    TStrings lines = Streamed();
    EXPECT_FALSE(files::RewriteLineBreaks(tree.Path("a.php"), lines));
    const struct stat after = test::Lstat(tree.Path("a.php"));
    EXPECT_EQ(tree.Read("a.php"), text);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(SameTime(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(SameTime(after.st_ctim, before.st_ctim)) << "nothing was even reserved in it";
    EXPECT_EQ(test::FolderNames(tree.Root()), names);
  }
}

TEST(Streamed, AFileWrittenByAnotherProgramAfterTheLookIsLeftToIt) {
  for (const bool two_names : {false, true}) {
    SCOPED_TRACE(two_names ? "in place" : "through a temporary");
    test::TempTree tree;
    tree.File("a.php", LongText("end\n"));
    if (two_names) test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
    const Names names = test::FolderNames(tree.Root());
    TStrings lines = Streamed();
    const platform::Folder folder = platform::Folder::AtPath(tree.Root());
    const std::string name = "a.php", path = tree.Path(name);
    platform::LoadedFile loaded = lines.LoadFromFile(platform::FileRef{folder, name, path});
    ASSERT_EQ(loaded.loaded, platform::Loaded::kText);
    // The other program waits for no lease here: one that the system does not hold others off by,
    // as another user's file is held. It puts a NUL where the look saw text.
    ::fcntl(loaded.file->Handle(), F_SETLEASE, F_UNLCK);
    const std::string theirs = LongText("end\n").replace(3, 1, 1, '\0');
    {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, theirs.data(), theirs.size(), 0), ssize_t(theirs.size()));
      ::close(fd);
    }
    EXPECT_THROW(lines.SaveToFile(*loaded.file), platform::EFOpenError);
    EXPECT_EQ(tree.Read("a.php"), theirs);
    EXPECT_EQ(test::FolderNames(tree.Root()), names);
  }
}

// A tree with a file through a temporary and one in place, both streamed in many pieces.
const Names kFiles = {"a.php", "b.php", "b.txt"};

void MakeTree(const test::TempTree& tree) {
  for (const char* name : {"a.php", "b.php"}) tree.File(name, LongText("last\r"));
  test::HardLink(tree.Path("b.php"), tree.Path("b.txt"));
}

void StreamedWalk(const test::TempTree& tree) {
  TStrings lines = Streamed();
  files::WalkFolder(tree.Root(), platform::faAnyFile, files::WalkHost{[] { return "php"s; }, lines});
}

TEST(StreamedKills, AWalkKilledAtAnyCallLeavesWhatTheNextWalkFinishes) {
  using platform::file_calls::Call;
  using platform::file_calls::Outcome;
  const std::string old_text = LongText("last\r"), new_text = AdjustLineBreaksReference(old_text);
  test::TempTree counted;
  MakeTree(counted);
  const int calls = test::CallsOf([&] { StreamedWalk(counted); });
  ASSERT_GT(calls, 40);
  for (int n = 1; n <= calls; ++n) {
    const std::string when = "killed before call " + std::to_string(n);
    test::TempTree tree;
    MakeTree(tree);
    const int code = test::InChild([&] {
      std::atomic<int> seen = 0;  // over all of the walk's threads
      const platform::file_calls::ScopedHook hook([&](Call, std::string_view) {
        if (++seen == n) ::_exit(7);
        return Outcome{};
      });
      StreamedWalk(tree);
      return 0;
    });
    EXPECT_EQ(code, 7) << when;
    const std::string a = tree.Read("a.php");
    EXPECT_TRUE(a == old_text || a == new_text) << when;
    EXPECT_NO_THROW(StreamedWalk(tree)) << when << ": the next walk";
    for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), new_text) << name << ", " << when;
    EXPECT_EQ(test::IdOf(tree.Path("b.php")), test::IdOf(tree.Path("b.txt"))) << when;
    EXPECT_EQ(test::FolderNames(tree.Root()), kFiles) << when;
  }
}

}  // namespace
}  // namespace posix_streamed_test
