// Every file call of a small walk, in turn, fails or is the last the process makes. The tree takes
// every route a file can: through a temporary and a rename, in place through a redo record (a file
// of two names), with extended attributes, and in a second folder. Whatever call it is, a walk says
// "Done" only with every file new and whole, and the next walk finishes whatever is left and leaves
// nothing of this program's behind.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "tests/support/posix/posix.h"

namespace posix_sweep_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kNew[] = "one\r\ntwo\r\n";
const Names kFiles = {"a.php", "b.php", "b.txt", "c.php", "sub/d.php"};

void MakeTree(const test::TempTree& tree) {
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  test::HardLink(tree.Path("b.php"), tree.Path("b.txt"));
  tree.File("c.php", kOld);
  ASSERT_EQ(::setxattr(tree.Path("c.php").c_str(), "user.tavrolin-test", "kept", 4, 0), 0);
  tree.Folder("sub");
  tree.File("sub/d.php", kOld);
}

// Whether every file holds its new text, whole, with what it must keep; and, unless `leftovers`
// are allowed, nothing of the program's beside them.
void ExpectAllNew(const test::TempTree& tree, const std::string& when, bool leftovers = false) {
  for (const std::string& name : kFiles) EXPECT_EQ(tree.Read(name), kNew) << name << " " << when;
  EXPECT_EQ(test::IdOf(tree.Path("b.php")), test::IdOf(tree.Path("b.txt"))) << when;
  char value[8] = {};
  EXPECT_EQ(::getxattr(tree.Path("c.php").c_str(), "user.tavrolin-test", value, sizeof value), 4) << when;
  if (leftovers) return;
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.php", "b.txt", "c.php", "sub"})) << when;
  EXPECT_EQ(test::FolderNames(tree.Path("sub")), Names{"d.php"}) << when;
}

// Runs a walk with `outcome` deciding each call, counted from 1 over all of the walk's threads; true
// when it said "Done".
bool WalkWith(const test::TempTree& tree, const std::function<Outcome(int)>& outcome) {
  std::atomic<int> calls = 0;
  platform::file_calls::ScopedHook hook([&](Call, std::string_view) { return outcome(++calls); });
  try {
    test::Walk(tree.Root());
  } catch (const platform::Exception&) {
    return false;
  }
  return true;
}

const char* KindName(Call call) {
  static const char* const kNames[] = {"open", "status", "list", "read", "write", "reserve", "cut", "close",
                                       "remove", "rename", "link", "owner", "attributes", "lease", "access", "sync"};
  return kNames[static_cast<int>(call)];
}

// What each call of a walk is, by its number: for the failure messages.
std::vector<std::string>& CallNames() {
  static std::vector<std::string> names{""};
  return names;
}

int CallsOfAWalk() {
  test::TempTree tree;
  MakeTree(tree);
  std::mutex mutex;  // over the calls and their names: the hook is called from the walk's threads at once
  int calls = 0;
  platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
    const std::lock_guard lock(mutex);
    ++calls;
    CallNames().push_back(std::string(KindName(call)) + " " + std::string(name));
    return Outcome{};
  });
  test::Walk(tree.Root());
  return calls;
}

TEST(Sweep, EveryCallThatFailsLeavesFilesOldOrNewAndTheNextWalkFinishes) {
  const int calls = CallsOfAWalk();
  ASSERT_GT(calls, 20);
  for (const int error : {EIO, ENOSPC}) {
    for (int n = 1; n <= calls; ++n) {
      const std::string when = "after call " + std::to_string(n) + " (" + CallNames()[n] + ") failed with " + std::to_string(error);
      test::TempTree tree;
      MakeTree(tree);
      if (HasFatalFailure()) return;
      const bool done = WalkWith(tree, [&](int call) { return call == n ? Outcome{error} : Outcome{}; });
      if (done) {
        // Only a removal of what the walk no longer needs may fail without a box; what it leaves,
        // the next walk removes.
        ExpectAllNew(tree, when + ", a walk that said Done", true);
      }
      EXPECT_TRUE(WalkWith(tree, [](int) { return Outcome{}; })) << when << ": the next walk";
      ExpectAllNew(tree, when + ", then the next walk");
    }
  }
}

TEST(Sweep, AWalkKilledAtAnyCallLeavesWhatTheNextWalkFinishes) {
  const int calls = CallsOfAWalk();
  for (int n = 1; n <= calls; ++n) {
    const std::string when = "killed before call " + std::to_string(n) + " (" + CallNames()[n] + ")";
    test::TempTree tree;
    MakeTree(tree);
    if (HasFatalFailure()) return;
    const int code = test::InChild([&] {
      WalkWith(tree, [&](int call) {
        if (call == n) ::_exit(7);
        return Outcome{};
      });
      return 0;
    });
    EXPECT_EQ(code, 7) << when;
    for (const std::string& name : kFiles) {
      const std::string text = tree.Read(name);
      // A file written in place may be half written: its record finishes it.
      if (name != "b.php" && name != "b.txt") {
        EXPECT_TRUE(text == kOld || text == kNew) << name << " " << when;
      }
    }
    EXPECT_TRUE(WalkWith(tree, [](int) { return Outcome{}; })) << when << ": the next walk";
    ExpectAllNew(tree, when + ", then the next walk");
  }
}

}  // namespace
}  // namespace posix_sweep_test
