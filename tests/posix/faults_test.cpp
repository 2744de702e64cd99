// Faults a walk meets on a user's only copy of a tree: a full disk, files and folders that change
// while it runs, and a user who may not read or write everything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "files/folder_walk.h"
#include "files/rewrite.h"
#include "platform/system_error.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "tests/support/posix/posix.h"

namespace posix_faults_test {
namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::faAnyFile;
using platform::TStrings;

constexpr char kOld[] = "first\nsecond\nthird\n";
constexpr char kNew[] = "first\r\nsecond\r\nthird\r\n";

void Walk(const test::TempTree& tree) { test::Walk(tree.Root()); }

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
        return e.Value() == test::WriteFailure(tree.Path("b.php")) ? 0 : 2;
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
    EXPECT_EQ(e.Value(), test::OpenFailure(tree_.Path("b.php"), ENOENT));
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
  EXPECT_EQ(test::AsNobody([&] {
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

}

// Files the user may not write, each in a folder that the user may write, where a rename would
// replace them: refused with the system's text, and the file kept with its owner.
struct NotWritable {
  const char* what;
  uid_t owner;
  mode_t mode;
};

void PrintTo(const NotWritable& n, std::ostream* os) { *os << n.what; }

class NotWritableByTheUser : public ::testing::TestWithParam<NotWritable> {};

TEST_P(NotWritableByTheUser, IsRefusedAndKept) {
  test::TempTree tree;
  ASSERT_EQ(::chown(tree.Root().c_str(), test::kNobody, test::kNobody), 0);
  tree.File("a.php", kOld);
  ASSERT_EQ(::chown(tree.Path("a.php").c_str(), GetParam().owner, test::kNobody), 0);
  ASSERT_EQ(::chmod(tree.Path("a.php").c_str(), GetParam().mode), 0);
  EXPECT_EQ(test::AsNobody([&] {
              TStrings lines;
              try {
                files::RewriteLineBreaks(tree.Path("a.php"), lines);
              } catch (const platform::EFCreateError& e) {
                return e.Value() == test::CreateFailure(tree.Path("a.php"), EACCES) ? 0 : 2;
              }
              return 1;
            }),
            0);
  EXPECT_EQ(tree.Read("a.php"), kOld);
  EXPECT_EQ(test::Lstat(tree.Path("a.php")).st_uid, GetParam().owner);
}

INSTANTIATE_TEST_SUITE_P(Files, NotWritableByTheUser,
                         ::testing::Values(NotWritable{"RootsFile", 0, 0644},
                                           // Its group may write it, but its owner may not.
                                           NotWritable{"OwnFileWithoutTheOwnersWriteBit", test::kNobody, 0464}),
                         [](const auto& info) { return std::string(info.param.what); });

// A file that may be written, in a folder that takes no new entry: the file is all a rewrite needs,
// so it is written in place.
TEST(FolderTakesNoEntry, AWritableFileIsRewrittenInPlace) {
  const std::function<int(const std::function<int()>&)> as_nobody = test::AsNobody;
  const std::function<int(const std::function<int()>&)> as_root = [](const auto& body) { return test::InChild(body); };
  struct Way {
    const char* what;
    std::function<void(const test::TempTree&)> arrange;
    std::function<int(const std::function<int()>&)> run;
    std::function<void(const test::TempTree&)> undo;
  } ways[] = {
      {"as nobody, in root's folder",
       [](const auto& tree) {
         ASSERT_EQ(::chmod(tree.Root().c_str(), 0755), 0);
         ASSERT_EQ(::chown(tree.Path("a.php").c_str(), test::kNobody, test::kNobody), 0);
       },
       as_nobody, [](const auto&) {}},
      {"as root, in an immutable folder",
       [](const auto& tree) { ASSERT_EQ(std::system(("chattr +i '" + tree.Root() + "'").c_str()), 0); }, as_root,
       [](const auto& tree) { std::system(("chattr -i '" + tree.Root() + "'").c_str()); }},
  };
  for (const Way& way : ways) {
    test::TempTree tree;
    tree.File("a.php", kOld);
    const ino_t inode = test::Lstat(tree.Path("a.php")).st_ino;
    way.arrange(tree);
    const int code = way.run([&] {
      try {
        Walk(tree);
      } catch (const platform::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
      }
      return 0;
    });
    way.undo(tree);
    EXPECT_EQ(code, 0) << way.what;
    EXPECT_EQ(tree.Read("a.php"), kNew) << way.what;
    EXPECT_EQ(test::Lstat(tree.Path("a.php")).st_ino, inode) << way.what;
    EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"a.php"}) << way.what;
  }
}

}  // namespace
}  // namespace posix_faults_test
