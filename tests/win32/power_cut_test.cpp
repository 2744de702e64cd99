// A walk's calls against what a power cut may keep of them (tests/support/power_cut.h), over every
// route a file can take here: through a temporary and ReplaceFileW, in place through a redo record (a
// file of two names), with the hidden and system attributes, in a second folder, and on a path longer
// than MAX_PATH, where the new file takes the old one's place by two renames and a swap record; and a
// walk that finishes a file from the record that a failed walk left. NTFS keeps a file's names in its
// own record, so a file's flush counts for its names too. Then every flush of a walk, failed in turn:
// it fails the file as a failed write does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/redo_record.h"
#include "platform/win32/wide.h"
#include "tests/support/power_cut.h"
#include "tests/support/win32/win32.h"

namespace win32_power_cut_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::HandleId;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kNew[] = "one\r\ntwo\r\n";
const std::string kSub = "sub";
const std::string kLongName = std::string(236, 'e') + ".php";
const Names kFiles = {"a.php", "b.php", "b.txt", "c.php", kSub + "/d.php", kSub + "/" + kLongName};

void MakeTree(const test::TempTree& tree) {
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  test::HardLink(tree.Path("b.php"), tree.Path("b.txt"));
  tree.File("c.php", kOld);
  test::SetAttributes(tree.Path("c.php"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  tree.Folder(kSub);
  tree.File(kSub + "/d.php", kOld);
  tree.File(kSub + "/" + kLongName, kOld);
}

Names FoldersOf(const test::TempTree& tree) { return {tree.Root(), tree.Path(kSub) + "\\"}; }

// The system's replace of the long file fails as it does on a long path in some of wine's versions,
// so that the renames take over; `also` decides every call besides.
class Calls {
 public:
  using Also = std::function<Outcome(Call, HandleId)>;
  explicit Calls(Also also = nullptr) : also_(std::move(also)) {}

  // Called from any of the walk's threads: one call at a time.
  Outcome Decide(Call call, std::string_view name, HandleId handle) {
    const std::lock_guard lock(mutex_);
    if (also_) {
      if (const Outcome outcome = also_(call, handle); outcome.error != 0) return outcome;
    }
    if (call == Call::kOpen) opened_ = name;
    read_long_ = read_long_ || (call == Call::kRead && opened_ == kLongName);
    if (call == Call::kRename && name == kLongName && read_long_ && !std::exchange(replaced_, true)) {
      return {ERROR_FILE_NOT_FOUND};
    }
    return {};
  }

 private:
  Also also_;
  std::mutex mutex_;
  std::string opened_;
  bool read_long_ = false;
  bool replaced_ = false;
};

// Walks the tree with every call shown to a power cut's model, and returns what it found.
Names CheckedWalk(const test::TempTree& tree, bool all_written = true) {
  test::PowerCutModel model(FoldersOf(tree), true);
  Calls calls;
  {
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
      return model.Seen(call, name, handle, calls.Decide(call, name, handle));
    });
    test::Walk(tree.Root());
  }
  return model.Finish(all_written);
}

TEST(PowerCut, NoFileOfAWalkOverEveryRouteCanLoseItsTextToAPowerCut) {
  test::TempTree tree;
  MakeTree(tree);
  EXPECT_EQ(CheckedWalk(tree), Names{});
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), kNew) << name;
}

TEST(PowerCut, NorCanAFileThatAWalkFinishesFromItsRecord) {
  test::TempTree tree;
  MakeTree(tree);
  // The first byte written into the file of two names fails: the record stays, from which the
  // next walk finishes the file.
  const platform::FileId in_place = test::IdOf(tree.Path("b.php"));
  bool failed = false;
  {
    Calls calls([&](Call call, HandleId handle) -> Outcome {
      if (failed || call != Call::kWrite) return {};
      const std::optional<test::FileLook> on = test::LookAtHandle(handle);
      if (!on || on->id.file != in_place.file) return {};
      failed = true;
      return {ERROR_WRITE_FAULT};
    });
    const platform::file_calls::ScopedHook hook(
        [&](Call call, std::string_view name, HandleId handle) { return calls.Decide(call, name, handle); });
    EXPECT_THROW(test::Walk(tree.Root()), platform::EWriteError);
  }
  ASSERT_TRUE(failed);
  const std::string record = platform::RedoRecordName(in_place.file);
  ASSERT_EQ(std::ranges::count(test::FolderNames(tree.Root()), record), 1);

  EXPECT_EQ(CheckedWalk(tree, false), Names{});
  EXPECT_EQ(std::ranges::count(test::FolderNames(tree.Root()), record), 0);
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), kNew) << name;
}

void Move(const test::TempTree& tree, const std::string& from, const std::string& to) {
  ASSERT_TRUE(::MoveFileExW(platform::LongPath(tree.Path(from)).c_str(), platform::LongPath(tree.Path(to)).c_str(), 0))
      << from << " to " << to << ": " << ::GetLastError();
}

// The name that the walk that named its temporary `temp` gives the one after it.
std::string NextName(const std::string& temp) {
  constexpr std::size_t kStem = sizeof ".tavrolin-" - 1;  // then the process, '-', the serial, ".tmp"
  const std::size_t dash = temp.rfind('-');
  const std::uint64_t process = std::stoull(temp.substr(kStem, dash - kStem));
  const std::uint64_t serial = std::stoull(temp.substr(dash + 1, temp.size() - dash - 1 - 4));
  return platform::TemporaryName(process, serial + 1);
}

class SplitReplace : public ::testing::TestWithParam<bool> {};

// The system's replace moves the old file to its backup name, then the new one to the file's (as
// wine's does), and fails here once it moved the first or both: the moves are made with the system's
// own calls and shown to the model, which so sees the old file leave its name. Its swap record is
// on the disk before that, and a record that goes once the new file has the name goes only once
// that is on the disk too.
TEST_P(SplitReplace, NoFileCanLoseItsTextToAPowerCutInsideTheReplace) {
  const bool both = GetParam();
  test::TempTree tree;
  tree.File("a.php", kOld);
  test::PowerCutModel model({tree.Root()}, true);
  bool split = false;
  {
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
      if (call == Call::kRename && name == "a.php" && !std::exchange(split, true)) {
        // The new file is the only temporary in the folder while the replace runs; the backup name
        // it is given is the walk's next one.
        std::string temp;
        for (const std::string& entry : test::FolderNames(tree.Root())) {
          if (platform::IsTemporaryName(entry)) temp = entry;
        }
        model.Seen(Call::kRename, NextName(temp), platform::file_calls::kNoHandle, {});
        Move(tree, "a.php", NextName(temp));
        if (both) {
          model.Seen(Call::kRename, "a.php", platform::file_calls::kNoHandle, {});
          Move(tree, temp, "a.php");
        }
      }
      return model.Seen(call, name, handle, {});
    });
    EXPECT_THROW(test::Walk(tree.Root()), platform::EFCreateError);
  }
  ASSERT_TRUE(split);
  EXPECT_EQ(model.Finish(false), Names{});
  EXPECT_EQ(tree.Read("a.php"), both ? kNew : kOld);
}

INSTANTIATE_TEST_SUITE_P(Moves, SplitReplace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OldAsideAndNewIn" : "OldAside";
                         });

// A flush that fails is a write that failed: the walk stops with the write's failure, every file
// holds its old text or its new one, and the next walk finishes.
TEST(PowerCut, EveryFlushThatFailsFailsTheWalkAsAFailedWriteDoes) {
  std::atomic<int> flushes = 0;  // counted on any of the walk's threads
  {
    test::TempTree tree;
    MakeTree(tree);
    Calls calls;
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name, HandleId handle) {
      flushes += call == Call::kSync ? 1 : 0;
      return calls.Decide(call, name, handle);
    });
    test::Walk(tree.Root());
  }
  ASSERT_GE(flushes.load(), static_cast<int>(kFiles.size()) - 1);
  for (int n = 1; n <= flushes.load(); ++n) {
    const std::string when = "flush " + std::to_string(n) + " failed";
    test::TempTree tree;
    MakeTree(tree);
    if (HasFatalFailure()) return;
    {
      int seen = 0;
      Calls calls([&](Call call, HandleId) {
        return call == Call::kSync && ++seen == n ? Outcome{ERROR_WRITE_FAULT} : Outcome{};
      });
      const platform::file_calls::ScopedHook hook(
          [&](Call call, std::string_view name, HandleId handle) { return calls.Decide(call, name, handle); });
      EXPECT_THROW(test::Walk(tree.Root()), platform::EWriteError) << when;
    }
    for (const std::string& name : kFiles) {
      // A file written in place may be half written: its record finishes it.
      if (name.starts_with("b.")) continue;
      const std::string text = tree.Read(name);
      EXPECT_TRUE(text == kOld || text == kNew) << name << ", " << when;
    }
    test::Walk(tree.Root());
    for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), kNew) << name << ", " << when << ", then the next walk";
  }
}

}  // namespace
}  // namespace win32_power_cut_test
