// A walk's calls against what a power cut may keep of them (tests/support/power_cut.h), over every
// route a file can take: through a temporary and an exchange, in place through a redo record (a file
// of two names with capabilities, and one of two names and two of the record's chunks), with extended attributes, and
// in a second folder; and a walk that finishes a file
// from the record that a failed walk left. Then every sync of a walk, failed in turn: it fails the
// file as a failed write does.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/redo_record.h"
#include "tests/support/faults.h"
#include "tests/support/posix/posix.h"
#include "tests/support/power_cut.h"

namespace posix_power_cut_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::HandleId;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kNew[] = "one\r\ntwo\r\n";
const Names kFiles = {"a.php", "b.php", "b.txt", "c.php", "sub/d.php", "sub/e.php", "sub/e.txt"};
// Longer than the chunk that a record notes its progress by.
const std::string kLongOld = std::string(700000, 'x') + "\n" + std::string(700000, 'y') + "\n";

void MakeTree(const test::TempTree& tree) {
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  test::HardLink(tree.Path("b.php"), tree.Path("b.txt"));
  // Capabilities, which every write takes and the write in place gives back before its record goes.
  ASSERT_EQ(std::system(("setcap cap_net_raw+ep '" + tree.Path("b.php") + "'").c_str()), 0);
  tree.File("c.php", kOld);
  ASSERT_EQ(::setxattr(tree.Path("c.php").c_str(), "user.tavrolin-test", "kept", 4, 0), 0);
  tree.Folder("sub");
  tree.File("sub/d.php", kOld);
  tree.File("sub/e.php", kLongOld);
  test::HardLink(tree.Path("sub/e.php"), tree.Path("sub/e.txt"));
}

std::string NewText(const std::string& name) {
  return name.starts_with("sub/e.") ? std::string(700000, 'x') + "\r\n" + std::string(700000, 'y') + "\r\n" : kNew;
}

Names FoldersOf(const test::TempTree& tree) { return {tree.Root(), tree.Path("sub") + "/"}; }

// Walks the tree with every call shown to a power cut's model, and returns what it found.
Names CheckedWalk(const test::TempTree& tree, bool all_written = true) {
  test::PowerCutModel model(FoldersOf(tree), false);
  {
    platform::file_calls::ScopedHook hook(
        [&](Call call, std::string_view name, HandleId handle) { return model.Seen(call, name, handle, {}); });
    test::Walk(tree.Root());
  }
  return model.Finish(all_written);
}

TEST(PowerCut, NoFileOfAWalkOverEveryRouteCanLoseItsTextToAPowerCut) {
  test::TempTree tree;
  MakeTree(tree);
  EXPECT_EQ(CheckedWalk(tree), Names{});
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), NewText(name)) << name;
}

TEST(PowerCut, NorCanAFileThatAWalkFinishesFromItsRecord) {
  test::TempTree tree;
  MakeTree(tree);
  // The first byte written into the file of two names fails: the record stays, from which the
  // next walk finishes the file.
  const platform::FileId in_place = test::IdOf(tree.Path("b.php"));
  std::atomic<bool> failed = false;  // the hook is called from the walk's threads at once
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view, HandleId handle) -> Outcome {
      if (call != Call::kWrite || failed) return {};
      const std::optional<test::FileLook> on = test::LookAtHandle(handle);
      if (!on || on->id != in_place || failed.exchange(true)) return {};
      return {EIO};
    });
    EXPECT_THROW(test::Walk(tree.Root()), platform::EWriteError);
  }
  ASSERT_TRUE(failed);
  const std::string record = platform::RedoRecordName(in_place.file);
  ASSERT_EQ(std::ranges::count(test::FolderNames(tree.Root()), record), 1);

  EXPECT_EQ(CheckedWalk(tree, false), Names{});
  EXPECT_EQ(std::ranges::count(test::FolderNames(tree.Root()), record), 0);
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), NewText(name)) << name;
}

// The model itself, told of a rename on the walk's thread and, meanwhile, of a call on another
// thread, as a sync's on its worker: the rename is looked at once it is made, so a call that comes
// before it is made loses nothing of it, and one that comes after it comes after it in the model too.
TEST(PowerCut, TheModelLooksAtARenameOnceItIsMadeWhateverAnotherThreadCallsMeanwhile) {
  const struct {
    const char* what;
    Call other;
    bool after_rename;
    Names found;
  } cases[] = {
      {"a look before the rename is made", Call::kStatus, false, {"call 4: \"a.php\" named before its file was synced"}},
      {"the file's sync once the rename is made", Call::kSync, true, {"call 3: \"a.php\" named before its file was synced"}},
      {"the file's sync before the rename is made", Call::kSync, false, {}},
  };
  for (const auto& c : cases) {
    test::TempTree tree;
    tree.File("a.php", kOld);
    test::PowerCutModel model({tree.Root()}, false);
    // A new file, written, that the rename puts under the user's name.
    const int fd = ::open(tree.Path("new").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    model.Seen(Call::kWrite, {}, fd, {});
    model.Seen(Call::kRename, "a.php", platform::file_calls::kNoHandle, {});
    const auto other = [&] { std::thread([&] { model.Seen(c.other, {}, fd, {}); }).join(); };
    if (!c.after_rename) other();
    EXPECT_EQ(std::rename(tree.Path("new").c_str(), tree.Path("a.php").c_str()), 0);
    if (c.after_rename) other();
    model.Seen(Call::kStatus, {}, platform::file_calls::kNoHandle, {});
    ::close(fd);
    EXPECT_EQ(model.Finish(false), c.found) << c.what;
  }
}

// A sync that fails is a write that failed: the walk stops with the write's failure, every file
// holds its old text or its new one, and the next walk finishes.
TEST(PowerCut, EverySyncThatFailsFailsTheWalkAsAFailedWriteDoes) {
  std::atomic<int> syncs = 0;  // over all of the walk's threads
  {
    test::TempTree tree;
    MakeTree(tree);
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view) {
      syncs += call == Call::kSync ? 1 : 0;
      return Outcome{};
    });
    test::Walk(tree.Root());
  }
  ASSERT_GE(syncs.load(), static_cast<int>(kFiles.size()) - 1);
  for (int n = 1; n <= syncs; ++n) {
    const std::string when = "sync " + std::to_string(n) + " failed";
    test::TempTree tree;
    MakeTree(tree);
    if (HasFatalFailure()) return;
    {
      const test::InjectedFault fault({Call::kSync, "", EIO, n});
      EXPECT_THROW(test::Walk(tree.Root()), platform::EWriteError) << when;
    }
    for (const std::string& name : kFiles) {
      const std::string text = tree.Read(name);
      // A file written in place may be half written: its record finishes it.
      if (!name.starts_with("b.") && !name.starts_with("sub/e.")) {
        EXPECT_TRUE(text == kOld || text == kNew) << name << ", " << when;
      }
    }
    test::Walk(tree.Root());
    for (const std::string& name : kFiles) {
      EXPECT_EQ(tree.Read(name), NewText(name)) << name << ", " << when << ", then the next walk";
    }
    EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.php", "b.txt", "c.php", "sub"})) << when;
    EXPECT_EQ(test::FolderNames(tree.Path("sub")), (Names{"d.php", "e.php", "e.txt"})) << when;
  }
}

}  // namespace
}  // namespace posix_power_cut_test
