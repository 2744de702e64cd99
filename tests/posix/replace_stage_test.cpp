// The files wait together, each complete in its temporary, and go in one by one in the walk's
// order: what a power cut, a failure, a stop and another program's writer meet while files wait.
// Which files wait at a given call is seen through the file layer's seam: a temporary is written
// on a descriptor of its own, open until its file goes in.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "files/folder_walk.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/find_file.h"
#include "platform/descriptor_budget.h"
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

// Walks `root` as the window does, but lets a file made ready wait for those after it as long as the
// stage lets it: which files wait together is then the stage's rule alone, never the clock's.
void WalkLettingFilesWait(const std::string& root) {
  platform::TStrings lines;
  files::WalkHost host{[] { return std::string("php"); }, lines};
  host.files_wait = platform::ReplaceStage::Wait::kAsTheStageLetsIt;
  files::WalkFolder(root, platform::faAnyFile, host);
}

// A tree on ramfs, whose files are each synced on their own, or else in the system's folder for
// temporaries, whose file system one call makes durable as a whole.
void MakeTree(std::optional<test::TempTree>& made, const test::Mount& ramfs, bool on_ramfs) {
  if (on_ramfs) {
    made.emplace(ramfs.Root());
  } else {
    made.emplace();
  }
}

bool IsUsersName(std::string_view name) { return std::ranges::find(kFiles, name) != kFiles.end(); }

// The temporaries written so far whose files are not yet in: the files that wait. A file goes in by
// the swap onto its name. Told of the calls of all of the walk's threads.
class Waiting {
 public:
  void Seen(Call call, std::string_view name, HandleId handle) {
    const std::lock_guard lock(mutex_);
    if (call == Call::kWrite) written_.insert(handle);
    // Once a file, where a file system that cannot exchange takes a rename after the exchange.
    if (call == Call::kRename && IsUsersName(name)) placed_.emplace(name);
  }
  std::size_t Count() const {
    const std::lock_guard lock(mutex_);
    return written_.size() - std::min(placed_.size(), written_.size());
  }

 private:
  mutable std::mutex mutex_;
  std::set<HandleId> written_;
  std::set<std::string, std::less<>> placed_;
};

// On the system's folder for temporaries, whose file system is made durable as a whole by one
// call, and on ramfs, whose files are each synced on their own, side by side. The file of the
// folder below waits with them.
TEST(Stage, EveryFileWaitsDurableBeforeTheFirstGoesInAndNoneCanLoseItsTextToAPowerCut) {
  test::Mount ramfs("ramfs");
  ASSERT_FALSE(ramfs.Root().empty()) << "this machine would not mount ramfs";
  for (const bool own_syncs : {false, true}) {
    const std::string where = own_syncs ? "on ramfs" : "in the folder for temporaries";
    std::optional<test::TempTree> made;
    MakeTree(made, ramfs, own_syncs);
    const test::TempTree& tree = *made;
    MakeFiles(tree);
    tree.Folder("sub");
    tree.File("sub/6.php", Old("6.php"));
    test::PowerCutModel model({tree.Root(), tree.Path("sub") + "/"}, false);
    Waiting waiting;
    std::mutex mutex;  // over the two below: the hook is called from the walk's threads at once
    std::size_t waiting_at_first_swap = 0;
    bool swapped = false;
    {
      platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
        waiting.Seen(call, name, handle);
        if (call == Call::kRename && IsUsersName(name)) {
          const std::lock_guard lock(mutex);
          if (!swapped) {
            swapped = true;
            waiting_at_first_swap = waiting.Count();
          }
        }
        return model.Seen(call, name, handle, {});
      });
      WalkLettingFilesWait(tree.Root());
    }
    EXPECT_EQ(model.Finish(), Names{}) << where;
    EXPECT_EQ(waiting_at_first_swap, kFiles.size()) << "the files after the first wait, written, as it goes in, " << where;
    for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), New(name)) << name << ", " << where;
    EXPECT_EQ(tree.Read("sub/6.php"), New("6.php")) << where;
  }
}

// One sync of a file system makes only its own files durable: a file on another one, mounted on a
// folder below, is written into its temporary only once the files that wait before it are in; a
// file of a folder below on the same file system waits with them.
TEST(Stage, AFileOnAnotherFileSystemWaitsForTheFilesBeforeItToBeIn) {
  for (const bool apart : {false, true}) {
    test::Mount tmpfs("tmpfs");
    ASSERT_FALSE(tmpfs.Root().empty()) << "this machine would not mount tmpfs";
    const std::string sub = tmpfs.Path("sub");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    // Mounted by hand on the folder, and gone before the tmpfs that holds the folder is.
    struct Unmount {
      const std::string* at = nullptr;
      ~Unmount() {
        if (at) ::umount2(at->c_str(), MNT_DETACH);
      }
    } unmount;
    if (apart) {
      ASSERT_EQ(::mount("ramfs", sub.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
      unmount.at = &sub;
    }
    test::WriteFile(tmpfs.Path("1.php"), Old("1.php"));
    test::WriteFile(tmpfs.Path("sub/2.php"), Old("2.php"));
    Waiting waiting;
    std::mutex mutex;  // over the one below: the hook is called from the walk's threads at once
    std::optional<std::size_t> waiting_at_first_swap;
    {
      platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
        waiting.Seen(call, name, handle);
        if (call != Call::kRename || name != "1.php") return Outcome{};
        const std::lock_guard lock(mutex);
        if (!waiting_at_first_swap) waiting_at_first_swap = waiting.Count();
        return Outcome{};
      });
      WalkLettingFilesWait(tmpfs.Root());
    }
    EXPECT_EQ(waiting_at_first_swap, apart ? 0u : 1u) << (apart ? "on another file system" : "on the same one");
    EXPECT_EQ(test::ReadFile(tmpfs.Path("1.php")), New("1.php"));
    EXPECT_EQ(test::ReadFile(tmpfs.Path("sub/2.php")), New("2.php"));
  }
}

// More files than wait at once, in three folders: they go in batch by batch, each batch's sync
// running while the next is made ready, and still in the walk's order, a failure or a stop among
// them leaving every file before it new and every file after it as it was, and no temporary behind.
// On the system's folder for temporaries (one sync of its file system) and on ramfs (each file's
// own).
TEST(Stage, FilesBeyondOneBatchGoInInTheWalksOrderAndAFailureOrAStopAmongThemEndsThere) {
  constexpr std::size_t kEach = 100;
  std::vector<std::string> walk_order;  // the files' paths below the root, in the walk's order
  for (const char* folder : {"a", "b", "c"}) {
    for (std::size_t n = 0; n < kEach; ++n) walk_order.push_back(std::string(folder) + "/" + std::to_string(1000 + n) + ".php");
  }
  const auto name_of = [](const std::string& relative) { return relative.substr(relative.find('/') + 1); };
  test::Mount ramfs("ramfs");
  ASSERT_FALSE(ramfs.Root().empty()) << "this machine would not mount ramfs";
  struct Case {
    const char* name;
    std::size_t fail_at;  // the file whose swap fails, or none
    std::size_t stop_after;  // how many go in before a stop, or none
  };
  constexpr std::size_t kNone = ~std::size_t{0};
  for (const Case& c : {Case{"all in", kNone, kNone}, Case{"a failure", 170, kNone}, Case{"a stop", kNone, 230}}) {
    for (const bool own_syncs : {false, true}) {
      const std::string where = std::string(c.name) + (own_syncs ? ", on ramfs" : ", in the folder for temporaries");
      std::optional<test::TempTree> made;
      MakeTree(made, ramfs, own_syncs);
      const test::TempTree& tree = *made;
      for (const char* folder : {"a", "b", "c"}) tree.Folder(folder);
      for (const std::string& file : walk_order) tree.File(file, Old(name_of(file)));
      std::mutex mutex;  // over the one below: the hook is called from the walk's threads at once
      std::vector<std::string> swapped;  // the names swapped onto, in order
      std::stop_source stop;
      platform::TStrings lines;
      std::size_t rewritten = 0;
      bool failed = false;
      {
        platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
          if (call != Call::kRename || !name.ends_with(".php")) return Outcome{};
          const std::lock_guard lock(mutex);
          swapped.emplace_back(name);
          return swapped.size() - 1 == c.fail_at ? Outcome{EIO} : Outcome{};
        });
        try {
          files::WalkHost host{[] { return std::string("php"); }, lines, stop.get_token(), [&] {
                                 if (++rewritten == c.stop_after) stop.request_stop();
                               }};
          host.files_wait = platform::ReplaceStage::Wait::kAsTheStageLetsIt;
          files::WalkFolder(tree.Root(), platform::faAnyFile, host);
        } catch (const platform::EFCreateError&) {
          failed = true;
        }
      }
      // A stop that comes as a file is taken up ends the walk after it and the files before it, as
      // many as were made ready by then: at least up to the one that went in as it came.
      const std::size_t in = c.stop_after != kNone ? rewritten : std::min(walk_order.size(), c.fail_at);
      EXPECT_EQ(failed, c.fail_at != kNone) << where;
      EXPECT_GE(rewritten, c.stop_after == kNone ? in : c.stop_after) << where;
      EXPECT_EQ(rewritten, in) << where;
      ASSERT_GE(swapped.size(), in) << where;
      for (std::size_t n = 0; n < in; ++n) ASSERT_EQ(swapped[n], name_of(walk_order[n])) << "swap " << n << ", " << where;
      for (std::size_t n = 0; n < walk_order.size(); ++n) {
        const std::string name = name_of(walk_order[n]);
        ASSERT_EQ(tree.Read(walk_order[n]), n < in ? New(name) : Old(name)) << walk_order[n] << ", " << where;
      }
      for (const char* folder : {"a", "b", "c"}) {
        EXPECT_EQ(test::FolderNames(tree.Path(folder)).size(), kEach) << "no temporary behind in " << folder << ", " << where;
      }
    }
  }
}

// The first batch's sync held on its thread while the walk makes the next files ready: none of the
// batch goes in until it is let go, which the walk's own open of a later file does. (A walk that
// waited for that sync before the open would wait here until the test's time limit.)
TEST(Stage, NoFileGoesInBeforeTheSyncOfItsBatchIsDone) {
  // The walk lets the sync go as it opens the 151st file: that many must be able to wait at once.
  if (platform::WalkBudget().files <= 150) GTEST_SKIP() << "too low a limit of open files for so many to wait";
  test::TempTree tree;
  constexpr int kCount = 200;
  for (int n = 0; n < kCount; ++n) tree.File(std::to_string(1000 + n) + ".php", Old("x"));
  const std::thread::id walk = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, let_go = false;
  int in_while_held = 0;
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
      std::unique_lock lock(mutex);
      if (call == Call::kSync && std::this_thread::get_id() != walk && !held) {
        held = true;
        changed.wait(lock, [&] { return let_go; });
      }
      if (call == Call::kRename && name.ends_with(".php") && held && !let_go) ++in_while_held;
      if (call == Call::kOpen && name == "1150.php") {
        let_go = true;
        changed.notify_all();
      }
      return Outcome{};
    });
    WalkLettingFilesWait(tree.Root());
  }
  EXPECT_TRUE(held) << "no sync was made beside the walk";
  EXPECT_EQ(in_while_held, 0) << "files went in while their sync was held";
  for (int n = 0; n < kCount; ++n) EXPECT_EQ(tree.Read(std::to_string(1000 + n) + ".php"), New("x")) << n;
}

// A file made ready waits for those after it only as long as the walk's host lets it: where it lets
// none wait, each goes in before the walk goes on to the next entry.
TEST(Stage, AFileWaitsNoLongerThanTheWalksHostLetsIt) {
  test::TempTree tree;
  MakeFiles(tree);
  Waiting waiting;
  std::mutex mutex;  // over the one below: the hook is called from the walk's threads at once
  std::vector<std::size_t> waiting_at_swaps;
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
      waiting.Seen(call, name, handle);
      if (call != Call::kRename || !IsUsersName(name)) return Outcome{};
      const std::lock_guard lock(mutex);
      waiting_at_swaps.push_back(waiting.Count());
      return Outcome{};
    });
    platform::TStrings lines;
    files::WalkHost host{[] { return std::string("php"); }, lines};
    host.files_wait = platform::ReplaceStage::Wait::kNone;
    files::WalkFolder(tree.Root(), platform::faAnyFile, host);
  }
  EXPECT_EQ(waiting_at_swaps, std::vector<std::size_t>(kFiles.size(), 0));
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), New(name)) << name;
}

// A failure at the third file's swap, with the fourth and fifth waiting: the two before it are new,
// it and the files after it keep their old text, and no temporary is left.
TEST(Stage, AFailureAmongWaitingFilesLeavesThoseBeforeItNewAndTheRestUntouched) {
  test::TempTree tree;
  MakeFiles(tree);
  Waiting waiting;
  std::atomic<std::size_t> waiting_at_failure = 0;
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
      waiting.Seen(call, name, handle);
      if (call != Call::kRename || name != "3.php") return Outcome{};
      waiting_at_failure = waiting.Count();
      return Outcome{EIO};
    });
    EXPECT_THROW(WalkLettingFilesWait(tree.Root()), platform::EFCreateError);
  }
  EXPECT_EQ(waiting_at_failure.load(), 2u) << "the fourth and fifth file written and waiting";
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
    files::WalkHost host{[] { return std::string("php"); }, lines, stop.get_token(), [&] {
                           if (++rewritten == 1) {
                             waiting_at_stop = waiting.Count();
                             stop.request_stop();
                           }
                         }};
    host.files_wait = platform::ReplaceStage::Wait::kAsTheStageLetsIt;
    files::WalkFolder(tree.Root(), platform::faAnyFile, host);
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
  std::mutex mutex;  // over the two below: the hook is called from the walk's threads at once
  std::optional<test::AppendingWriter> writer;
  bool held = false;
  {
    // The writer's open returns at once where no lease holds the file; otherwise it waits in it
    // until the walk lets go.
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
      if (call != Call::kRename || name != "a.php") return Outcome{};
      const std::lock_guard lock(mutex);
      if (writer) return Outcome{};
      held = writer.emplace(tree.Path("b.php")).WaitsInLease(file);
      return Outcome{};
    });
    EXPECT_THROW(WalkLettingFilesWait(tree.Root()), platform::EFOpenError);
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
