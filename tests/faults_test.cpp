// Faults a walk meets on a user's only copy of a tree: a kill at any moment, a full disk, files and
// folders that change while it runs, and a user who may not read or write everything.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "files/folder_walk.h"
#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "tests/support.h"

namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::faAnyFile;
using platform::TStrings;

constexpr char kOld[] = "first\nsecond\nthird\n";
constexpr char kNew[] = "first\r\nsecond\r\nthird\r\n";

void Walk(const test::TempTree& tree) { test::Walk(tree.Root()); }

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> temps;
  for (const std::string& name : test::FolderNames(folder)) {
    if (name.starts_with(".tavrolin-")) temps.push_back(name);
  }
  return temps;
}

TEST(KilledMidway, EveryFileHoldsItsOldOrItsNewBytesAndASecondWalkFinishes) {
  constexpr int kFiles = 5000;
  constexpr int kKills = 20;
  test::TempTree tree;
  for (int i = 0; i < kFiles; ++i) tree.File("f" + std::to_string(i) + ".php", kOld);

  // How long a whole walk takes here, so that the kills fall all over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(test::InChild([&] { Walk(tree); return 0; }), 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  for (int i = 0; i < kFiles; ++i) tree.File("f" + std::to_string(i) + ".php", kOld);

  std::mt19937 rng(4242);
  std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
  int killed_midway = 0;
  std::size_t temps_before = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t child = ::fork();
    if (child == 0) {
      Walk(tree);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++killed_midway;

    int old_files = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string bytes = tree.Read("f" + std::to_string(i) + ".php");
      ASSERT_TRUE(bytes == kOld || bytes == kNew) << "f" << i << ".php after kill " << kill;
      old_files += bytes == kOld ? 1 : 0;
    }
    const std::size_t temps = Temporaries(tree.Root()).size();
    EXPECT_LE(temps, temps_before + 1) << "kill " << kill;
    temps_before = temps;
    // Start each run from the old text again, so that each kill can meet a half-done tree.
    if (old_files == 0) {
      for (int i = 0; i < kFiles; ++i) tree.File("f" + std::to_string(i) + ".php", kOld);
    }
  }
  EXPECT_GE(killed_midway, kKills / 2) << "most kills should land while the walk runs";

  Walk(tree);
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(tree.Read("f" + std::to_string(i) + ".php"), kNew) << i;
}

TEST(FullDisk, TheWalkEndsAtTheFileThatDoesNotFitAndKeepsIt) {
  for (const bool hard_linked : {false, true}) {
    test::TempTree tree;
    tree.File("a.php", kOld);
    std::string big;
    for (int i = 0; i < 400; ++i) big += "0123456789\n";  // 4,400 bytes, 4,800 once adjusted
    tree.File("b.php", big);
    if (hard_linked) {
      ASSERT_EQ(::link(tree.Path("b.php").c_str(), tree.Path("b-link.txt").c_str()), 0);
    }
    tree.File("c.php", kOld);
    const std::vector<std::string> names = test::FolderNames(tree.Root());

    const int code = test::InChild([&] {
      try {
        Walk(tree);
      } catch (const platform::EWriteError& e) {
        return e.Message() == test::kWriteError ? 0 : 2;
      } catch (...) {
        return 3;
      }
      return 1;
    }, 4600);
    EXPECT_EQ(code, 0) << (hard_linked ? "in place" : "through a temporary file");
    EXPECT_EQ(tree.Read("a.php"), kNew);
    EXPECT_EQ(tree.Read("b.php"), big);
    EXPECT_EQ(tree.Read("c.php"), kOld);
    EXPECT_EQ(test::FolderNames(tree.Root()), names) << "no temporary file is left";
  }
}

// The walk asks for the ending just before it tests each file: the moment to change the tree under it.
class Races : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.php", "b.php", "c.php"}) tree_.File(name, kOld);
    tree_.Folder("sub");
    tree_.File("sub/d.php", kOld);
    outside_.File("target.php", kOld);
  }
  // Walks, doing `change` when the walk is about to test b.php, the second file.
  void WalkChanging(const std::function<void()>& change) {
    int tested = 0;
    test::Walk(tree_.Root(), [&] {
      if (++tested == 2) change();
      return std::string("php");
    });
  }
  test::TempTree tree_;
  test::TempTree outside_;
};

TEST_F(Races, AFileDeletedAfterTheListingEndsTheWalkWithItsOpenFailure) {
  try {
    WalkChanging([&] { ::unlink(tree_.Path("b.php").c_str()); });
    FAIL() << "no failure";
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Message(), test::OpenMessage(tree_.Path("b.php"), "No such file or directory"));
  }
  EXPECT_EQ(tree_.Read("a.php"), kNew);
  EXPECT_EQ(tree_.Read("c.php"), kOld);
}

TEST_F(Races, AFileReplacedByALinkIsNotFollowed) {
  EXPECT_THROW(WalkChanging([&] {
                 ::unlink(tree_.Path("b.php").c_str());
                 ::symlink(outside_.Path("target.php").c_str(), tree_.Path("b.php").c_str());
               }),
               platform::EFOpenError);
  EXPECT_TRUE(S_ISLNK(test::Lstat(tree_.Path("b.php")).st_mode));
  EXPECT_EQ(outside_.Read("target.php"), kOld);
}

TEST_F(Races, AFolderDeletedAfterTheListingIsPassedOver) {
  EXPECT_NO_THROW(WalkChanging([&] { test::RemoveTree(tree_.Path("sub")); }));
  for (const char* name : {"a.php", "b.php", "c.php"}) EXPECT_EQ(tree_.Read(name), kNew);
}

// Root reads and writes everything, so these run as an unprivileged user in a child process.
int AsNobody(const std::function<int()>& body) {
  return test::InChild([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
    return body();
  });
}

TEST(Permissions, AFolderThatCannotBeReadIsPassedOverAndAFileThatMayNotBeWrittenIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the tree to another user";
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
  tree.Folder("locked");
  tree.File("locked/hidden.php", kOld);
  tree.File("mine.php", kOld);
  for (const char* path : {"", "locked", "locked/hidden.php", "mine.php"}) {
    ASSERT_EQ(::chown(tree.Path(path).c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(tree.Path("locked").c_str(), 0), 0);
  EXPECT_EQ(AsNobody([&] {
              try {
                Walk(tree);
              } catch (...) {
                return 1;
              }
              return 0;
            }),
            0);
  EXPECT_EQ(tree.Read("mine.php"), kNew);
  EXPECT_EQ(tree.Read("locked/hidden.php"), kOld);

  // Root's file in a folder that the user may write: a rename would replace it, so it is refused.
  tree.File("roots.php", kOld);
  ASSERT_EQ(::chmod(tree.Path("roots.php").c_str(), 0644), 0);
  EXPECT_EQ(AsNobody([&] {
              TStrings lines;
              try {
                files::RewriteLineBreaks(tree.Path("roots.php"), lines);
              } catch (const platform::EFCreateError& e) {
                return e.Message() == test::CreateMessage(tree.Path("roots.php"), "Permission denied") ? 0 : 2;
              }
              return 1;
            }),
            0);
  EXPECT_EQ(tree.Read("roots.php"), kOld);
  EXPECT_EQ(test::Lstat(tree.Path("roots.php")).st_uid, 0u);
}

}  // namespace
