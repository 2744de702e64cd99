// The replace's rare branches, reached on purpose through the file layer's seam: another program's
// save met at the very last moment, a swap back that fails, and what others may read of a new file
// before it has the old one's owner and mode.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/redo_record.h"
#include "platform/system_error.h"
#include "platform/text_lines.h"
#include "tests/support/posix/posix.h"

namespace posix_replace_faults_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kTheirs[] = "saved by another program\n";

std::optional<std::string> OurTemporary(const std::string& folder) {
  for (const std::string& name : test::FolderNames(folder)) {
    if (name.starts_with(".tavrolin-") && name.ends_with(".tmp")) return name;
  }
  return std::nullopt;
}

// Another program saves the file through a rename right as the swap goes in, so that the swap takes
// out the other program's save; the renames after it that `failing` names (counted from 1, the swap
// itself) fail. Gives the failure the walk ended with.
platform::Failure SwapAgainstASave(const test::TempTree& tree, std::set<int> failing) {
  tree.File("a.php", kOld);
  tree.File("save", kTheirs);
  std::atomic<int> renames = 0;
  platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) -> Outcome {
    if (call != Call::kRename || name != "a.php") return {};
    const int rename = ++renames;
    if (rename == 1) {
      EXPECT_EQ(std::rename(tree.Path("save").c_str(), tree.Path("a.php").c_str()), 0);
    }
    return failing.contains(rename) ? Outcome{EIO} : Outcome{};
  });
  try {
    test::Walk(tree.Root());
  } catch (const platform::EFOpenError& e) {
    return e.Value();
  }
  return {};
}

TEST(SwapBack, PutsTheOtherProgramsSaveBackUnderItsName) {
  test::TempTree tree;
  EXPECT_EQ(SwapAgainstASave(tree, {}), test::InUseFailure(tree.Path("a.php"), EAGAIN));
  EXPECT_EQ(tree.Read("a.php"), kTheirs);
  EXPECT_EQ(test::FolderNames(tree.Root()), Names{"a.php"});
}

TEST(SwapBack, ThatFailsStillNeverRemovesTheOtherProgramsSave) {
  // The swap back fails: a plain rename puts the save back over the new text.
  {
    test::TempTree tree;
    EXPECT_EQ(SwapAgainstASave(tree, {2}), test::InUseFailure(tree.Path("a.php"), EAGAIN));
    EXPECT_EQ(tree.Read("a.php"), kTheirs);
    EXPECT_EQ(test::FolderNames(tree.Root()), Names{"a.php"});
  }
  // That fails too: the save is set aside under a name that no walk clears away as a temporary
  // left behind, and the box says where; the next walk leaves it there.
  {
    test::TempTree tree;
    const platform::Failure failure = SwapAgainstASave(tree, {2, 3});
    const std::optional<std::string> kept = OurTemporary(tree.Root());
    ASSERT_TRUE(kept.has_value()) << "the other program's save is gone";
    EXPECT_EQ(tree.Read(*kept), kTheirs);
    EXPECT_EQ(failure, test::OpenFailure(tree.Path(*kept), EIO));
    EXPECT_NO_THROW(test::Walk(tree.Root()));
    EXPECT_EQ(OurTemporary(tree.Root()), kept) << "the next walk took the save for a temporary of its own";
    EXPECT_EQ(tree.Read(*kept), kTheirs);
  }
}

// The temporary that this process has open in `folder`, named or not yet: found through its
// descriptor, as another program that opened it would hold it.
std::optional<struct stat> OpenTemporaryIn(const std::string& folder) {
  for (const std::string& fd : test::FolderNames("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
    const std::string path(target, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    struct stat st;
    if (path.starts_with(folder) && path.find("a.php") == std::string::npos && path != folder &&
        path + "/" != folder && ::fstat(std::stoi(fd), &st) == 0 && S_ISREG(st.st_mode)) {
      return st;
    }
  }
  return std::nullopt;
}

// Where a file system's close may tell of a write it deferred, as FUSE's and a network file system's
// do (ramfs, not known to tell nothing, stands for them here), the temporary's close is asked before
// it goes in, and one that tells of a failed write fails the file as the write would: it keeps its
// old text, and no temporary is left.
TEST(NewFile, WhoseCloseTellsOfAFailedWriteDoesNotGoIn) {
  test::Mount ramfs("ramfs");
  ASSERT_FALSE(ramfs.Root().empty()) << "this machine would not mount ramfs";
  const test::TempTree tree(ramfs.Root());
  tree.File("a.php", kOld);
  std::mutex mutex;  // over the two below: the hook is called from the walk's threads at once
  std::set<platform::file_calls::HandleId> written;
  bool told = false;
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view, platform::file_calls::HandleId handle) {
      const std::lock_guard lock(mutex);
      if (call == Call::kWrite) written.insert(handle);
      if (call != Call::kClose || !written.contains(handle)) return Outcome{};
      told = true;
      return Outcome{EIO};
    });
    EXPECT_THROW(test::Walk(tree.Root()), platform::EWriteError);
  }
  EXPECT_TRUE(told) << "the temporary's close was never asked";
  EXPECT_EQ(tree.Read("a.php"), kOld);
  EXPECT_EQ(test::FolderNames(tree.Root()), Names{"a.php"});
}

TEST(NewFile, HasTheOldFilesOwnerAndNoWiderModeBeforeItsFirstByte) {
  // Root rewrites a file of another user and group that root's own group may not read.
  test::TempTree tree;
  tree.File("a.php", kOld);
  ASSERT_EQ(::chown(tree.Path("a.php").c_str(), test::kNobody, test::kNobody), 0);
  ASSERT_EQ(::chmod(tree.Path("a.php").c_str(), 0640), 0);
  std::mutex mutex;  // over the one below: the hook is called from the walk's threads at once
  std::optional<struct stat> at_first_write;
  {
    platform::file_calls::ScopedHook hook([&](Call call, std::string_view) -> Outcome {
      if (call != Call::kWrite) return {};
      const std::lock_guard lock(mutex);
      if (!at_first_write) at_first_write = OpenTemporaryIn(tree.Root());
      return {};
    });
    test::Walk(tree.Root());
  }
  ASSERT_TRUE(at_first_write.has_value());
  EXPECT_EQ(at_first_write->st_uid, test::kNobody);
  EXPECT_EQ(at_first_write->st_gid, test::kNobody);
  EXPECT_EQ(at_first_write->st_mode & 0777 & ~0640, 0u) << std::oct << at_first_write->st_mode;
  EXPECT_EQ(test::Lstat(tree.Path("a.php")).st_mode & 07777, 0640u);
}

TEST(RecordPart, OfAnotherUserIsLeftAndTheWriteInPlaceGoesThroughARecordUnderAnotherName) {
  // A file of two names is written in place through a record; another user's file already has
  // the record's part name, and this user may not even read it.
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
  tree.File("a.php", kOld);
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  ASSERT_EQ(::chown(tree.Path("a.php").c_str(), test::kNobody, test::kNobody), 0);
  const std::string part = platform::RedoRecordName(test::IdOf(tree.Path("a.php")).file) + platform::kRedoPartSuffix;
  tree.File(part, "");
  ASSERT_EQ(::chmod(tree.Path(part).c_str(), 0600), 0);

  const int code = test::AsNobody([&] {
    try {
      test::Walk(tree.Root());
    } catch (...) {
      return 3;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tree.Read("a.php"), "one\r\ntwo\r\n");
  EXPECT_EQ(test::IdOf(tree.Path("a.php")), test::IdOf(tree.Path("b.txt")));
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{part, "a.php", "b.txt"}));
  EXPECT_EQ(test::ReadFile(tree.Path(part)), "");
}

}  // namespace
}  // namespace posix_replace_faults_test
