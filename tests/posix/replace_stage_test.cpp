// A folder's files wait together, each complete in its temporary, and go in one by one in the walk's
// order: what a power cut, a failure, a stop and another program's writer meet while files wait.
// Which files wait at a given call is seen through the file layer's seam: a temporary is written
// on a descriptor of its own, open until its file goes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "files/folder_walk.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/find_file.h"
#include "tests/support/posix/posix.h"
#include "tests/support/power_cut.h"

namespace posix_replace_stage_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::HandleId;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

const Names kFiles = {"1.php", "2.php", "3.php", "4.php", "5.php"};

std::string Old(const std::string& name) { return name + "\none\n"; }
std::string New(const std::string& name) { return name + "\r\none\r\n"; }

void MakeFiles(const test::TempTree& tree) {
  for (const std::string& name : kFiles) tree.File(name, Old(name));
}

bool IsUsersName(std::string_view name) { return std::ranges::find(kFiles, name) != kFiles.end(); }

// The temporaries written so far whose files are not yet in: the files that wait. A file goes in by
// the swap onto its name.
class Waiting {
 public:
  void Seen(Call call, std::string_view name, HandleId handle) {
    if (call == Call::kWrite) written_.insert(handle);
    // Once a file, where a file system that cannot exchange takes a rename after the exchange.
    if (call == Call::kRename && IsUsersName(name)) placed_.emplace(name);
  }
  std::size_t Count() const { return written_.size() - std::min(placed_.size(), written_.size()); }

 private:
  std::set<HandleId> written_;
  std::set<std::string, std::less<>> placed_;
};

// On the system's folder for temporaries, whose file system is made durable as a whole by one
// call, and on ramfs, whose files are each synced on their own, side by side.
TEST(Stage, EveryFileOfAFolderWaitsDurableBeforeTheFirstGoesInAndNoneCanLoseItsTextToAPowerCut) {
  test::Mount ramfs("ramfs");
  ASSERT_FALSE(ramfs.Root().empty()) << "this machine would not mount ramfs";
  for (const bool own_syncs : {false, true}) {
    const std::string where = own_syncs ? "on ramfs" : "in the folder for temporaries";
    std::optional<test::TempTree> made;
    if (own_syncs) {
      made.emplace(ramfs.Root());
    } else {
      made.emplace();
    }
    const test::TempTree& tree = *made;
    MakeFiles(tree);
    tree.Folder("sub");
    tree.File("sub/6.php", Old("6.php"));
    test::PowerCutModel model({tree.Root(), tree.Path("sub") + "/"}, false);
    Waiting waiting;
    std::size_t waiting_at_first_swap = 0;
    bool swapped = false;
    {
      platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
        waiting.Seen(call, name, handle);
        if (call == Call::kRename && IsUsersName(name) && !swapped) {
          swapped = true;
          waiting_at_first_swap = waiting.Count();
        }
        return model.Seen(call, name, handle, {});
      });
      test::Walk(tree.Root());
    }
    EXPECT_EQ(model.Finish(), Names{}) << where;
    EXPECT_EQ(waiting_at_first_swap, kFiles.size() - 1) << "the files after the first wait, written, as it goes in, " << where;
    for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), New(name)) << name << ", " << where;
    EXPECT_EQ(tree.Read("sub/6.php"), New("6.php")) << where;
  }
}

// A failure at the third file's swap, with the fourth and fifth waiting: the two before it are new,
// it and the files after it keep their old text, and no temporary is left.
TEST(Stage, AFailureAmongWaitingFilesLeavesThoseBeforeItNewAndTheRestUntouched) {
  test::TempTree tree;
  MakeFiles(tree);
  Waiting waiting;
  std::size_t waiting_at_failure = 0;
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
      waiting.Seen(call, name, handle);
      if (call != Call::kRename || name != "3.php") return Outcome{};
      waiting_at_failure = waiting.Count();
      return Outcome{EIO};
    });
    EXPECT_THROW(test::Walk(tree.Root()), platform::EFCreateError);
  }
  EXPECT_EQ(waiting_at_failure, 2u) << "the fourth and fifth file written and waiting";
  for (const std::string& name : kFiles) {
    EXPECT_EQ(tree.Read(name), name < "3.php" ? New(name) : Old(name)) << name;
  }
  EXPECT_EQ(test::FolderNames(tree.Root()), kFiles) << "no temporary behind";
}

// A stop asked while the first file goes in, the others waiting: they are dropped, keep their old
// text, and the field holds the text of the file that went in.
TEST(Stage, AStopWhileFilesWaitDropsThemAndTheFieldKeepsTheTextOfTheLastFileIn) {
  test::TempTree tree;
  MakeFiles(tree);
  Waiting waiting;
  std::size_t waiting_at_stop = 0;
  std::stop_source stop;
  platform::TStrings lines;
  int rewritten = 0;
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
      waiting.Seen(call, name, handle);
      return Outcome{};
    });
    files::WalkFolder(tree.Root(), platform::faAnyFile,
                      files::WalkHost{[] { return std::string("php"); }, lines, stop.get_token(), [&] {
                                        if (++rewritten == 1) {
                                          waiting_at_stop = waiting.Count();
                                          stop.request_stop();
                                        }
                                      }});
  }
  EXPECT_EQ(waiting_at_stop, kFiles.size() - 1);
  EXPECT_EQ(rewritten, 1);
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), name == "1.php" ? New(name) : Old(name)) << name;
  EXPECT_EQ(lines.Text(), New("1.php"));
  EXPECT_EQ(test::FolderNames(tree.Root()), kFiles) << "no temporary behind";
}

// A writer that opens the second file while it waits, as the first goes in: the lease taken at the
// read still holds it off, so its write lands in the file that was read, which keeps its name, and
// the walk stops there.
TEST(Stage, AWaitingFileIsHeldUntilItsSwapAndAWriterBeforeThatWins) {
  test::TempTree tree;
  tree.File("a.php", Old("a.php"));
  tree.File("b.php", Old("b.php"));
  const struct stat file = test::Lstat(tree.Path("b.php"));
  std::optional<test::AppendingWriter> writer;
  bool held = false;
  {
    // The writer's open returns at once where no lease holds the file; otherwise it waits in it
    // until the walk lets go.
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
      if (call != Call::kRename || name != "a.php" || writer) return Outcome{};
      held = writer.emplace(tree.Path("b.php")).WaitsInLease(file);
      return Outcome{};
    });
    EXPECT_THROW(test::Walk(tree.Root()), platform::EFOpenError);
  }
  ASSERT_TRUE(writer) << "no swap";
  writer.reset();
  EXPECT_TRUE(held) << "the waiting file was not held";
  EXPECT_EQ(tree.Read("a.php"), New("a.php"));
  EXPECT_EQ(tree.Read("b.php"), Old("b.php") + "logged\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.php"}));
}

// A disk with room for each new file in turn, not for many at once: the files that wait, and the old
// files not yet let go, hold room that a walk of one file at a time would have given back.
struct TightDisk {
  const char* name;
  std::string options;  // the tmpfs's
  std::size_t lines;    // of each of the six files
};

class RoomForOneAtATime : public testing::TestWithParam<TightDisk> {};

TEST_P(RoomForOneAtATime, AFileThatFindsNoRoomWhileOthersWaitGoesInOnceTheyAreIn) {
  test::Mount tmpfs("tmpfs", GetParam().options);
  ASSERT_FALSE(tmpfs.Root().empty()) << "this machine would not mount tmpfs";
  std::string old_text, adjusted;
  for (std::size_t n = 0; n < GetParam().lines; ++n) {
    old_text += "a\n";
    adjusted += "a\r\n";
  }
  const Names names = {"1.php", "2.php", "3.php", "4.php", "5.php", "6.php"};
  for (const std::string& name : names) test::WriteFile(tmpfs.Path(name), old_text);
  EXPECT_NO_THROW(test::Walk(tmpfs.Root()));
  for (const std::string& name : names) EXPECT_TRUE(test::ReadFile(tmpfs.Path(name)) == adjusted) << name;
  EXPECT_EQ(test::FolderNames(tmpfs.Root()), names);
}

constexpr std::size_t kPage = 4096;

INSTANTIATE_TEST_SUITE_P(
    Stage, RoomForOneAtATime,
    testing::Values(
        // Files of 16 pages, 24 once adjusted, on 164 pages: the sixth fits once the five before it
        // are in and their old files gone (5 * 24 + 16 + 24 = 160); six waiting together need 240.
        TightDisk{"Blocks", "size=" + std::to_string(164 * kPage), 8 * kPage},
        // Room for the folder, the six files and one new file more: the second new file cannot be
        // made until the first is in and its old file gone.
        TightDisk{"Inodes", "nr_inodes=8", 2}),
    [](const testing::TestParamInfo<TightDisk>& info) { return info.param.name; });

}  // namespace
}  // namespace posix_replace_stage_test
