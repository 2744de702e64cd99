// What a file holds besides its bytes survives its rewrite exactly: mode bits, set-user and set-group
// bits for any user, access lists and extended attributes, also in a folder that gives new files an
// access list of its own.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/folder.h"
#include "tests/support/posix/posix.h"

namespace posix_attributes_test {
namespace {

using Attributes = std::map<std::string, std::string>;

Attributes AttributesOf(const std::string& path) {
  Attributes attributes;
  std::string names(65536, '\0');
  const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < size;) {
    const std::string name(names.data() + at);
    std::string value(65536, '\0');
    const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    attributes[name] = value.substr(0, n < 0 ? 0 : static_cast<std::size_t>(n));
    at += static_cast<ssize_t>(name.size() + 1);
  }
  return attributes;
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

int Rewrite(const std::string& path) {
  platform::TStrings lines;
  try {
    files::RewriteLineBreaks(path, lines);
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

TEST(Attributes, SetUserAndSetGroupBitsSurviveARewriteByTheirOwner) {
  // A write or a change of owner by anyone but root takes these bits: they must be given back last,
  // also to a file of two names, which is written in place.
  for (const bool second_name : {false, true}) {
    for (const mode_t mode : {04754, 02775, 06755}) {
      test::TempTree tree;
      ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
      tree.File("a.php", "x\n");
      if (second_name) test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
      ASSERT_EQ(::chown(tree.Path("a.php").c_str(), test::kNobody, test::kNobody), 0);
      ASSERT_EQ(::chmod(tree.Path("a.php").c_str(), mode), 0);
      EXPECT_EQ(test::AsNobody([&] { return Rewrite(tree.Path("a.php")); }), 0);
      EXPECT_EQ(tree.Read("a.php"), "x\r\n");
      EXPECT_EQ(test::Lstat(tree.Path("a.php")).st_mode & 07777, mode) << std::oct << mode << " " << second_name;
    }
  }
}

TEST(Attributes, CapabilitiesSurviveARewriteThroughANewFileAndInPlace) {
  // Every write takes a file's capabilities, root's too, as it takes the set-user bit.
  for (const bool second_name : {false, true}) {
    test::TempTree tree;
    tree.File("a.php", "x\n");
    ASSERT_EQ(::chmod(tree.Path("a.php").c_str(), 04755), 0);
    if (second_name) test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
    Shell("setcap cap_net_bind_service+ep '" + tree.Path("a.php") + "'");
    const Attributes before = AttributesOf(tree.Path("a.php"));
    ASSERT_EQ(before.count("security.capability"), 1u);
    EXPECT_EQ(Rewrite(tree.Path("a.php")), 0);
    EXPECT_EQ(tree.Read("a.php"), "x\r\n");
    EXPECT_EQ(AttributesOf(tree.Path("a.php")), before) << second_name;
    EXPECT_EQ(test::Lstat(tree.Path("a.php")).st_mode & 07777, 04755u) << second_name;
  }
}

TEST(Attributes, AFileWhoseCapabilitiesItsOwnerMayNotGiveBackIsLeftUntouched) {
  // Only a user with the right to set capabilities may give them back after the write takes them:
  // the file's owner without it is refused before a byte changes, whichever way it would be written.
  for (const bool second_name : {false, true}) {
    test::TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
    tree.File("a.php", "x\n");
    if (second_name) test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
    ASSERT_EQ(::chown(tree.Path("a.php").c_str(), test::kNobody, test::kNobody), 0);
    Shell("setcap cap_net_bind_service+ep '" + tree.Path("a.php") + "'");
    const Attributes before = AttributesOf(tree.Path("a.php"));
    ASSERT_EQ(before.count("security.capability"), 1u);
    const std::vector<std::string> names = test::FolderNames(tree.Root());
    EXPECT_EQ(test::AsNobody([&] { return Rewrite(tree.Path("a.php")); }), 1) << second_name;
    EXPECT_EQ(tree.Read("a.php"), "x\n") << second_name;
    EXPECT_EQ(AttributesOf(tree.Path("a.php")), before) << second_name;
    EXPECT_EQ(test::FolderNames(tree.Root()), names) << second_name;
  }
}

// A write in place cut by a kill once its bytes are in, before what the writes took is given back:
// the walk that finishes the file from its record gives it back, as the cut one would have.
TEST(Attributes, WhatAWriteTakesComesBackWhenTheNextWalkFinishesAKilledWrite) {
  using platform::file_calls::Call;
  struct Case {
    const char* what;
    bool nobody;  // walked by the file's owner, whose writes take the set-user bits too
    mode_t mode;
    bool capabilities;
  };
  for (const Case c : {Case{"root's, with capabilities", false, 04755, true},
                       Case{"its owner's, with the set-user and set-group bits", true, 06754, false}}) {
    test::TempTree tree;
    ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
    const std::string path = tree.Path("a.php");
    tree.File("a.php", "x\n");
    test::HardLink(path, tree.Path("b.txt"));
    if (c.nobody) {
      ASSERT_EQ(::chown(path.c_str(), test::kNobody, test::kNobody), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.capabilities) Shell("setcap cap_net_raw+ep '" + path + "'");
    const Attributes before = AttributesOf(path);
    const platform::FileId id = test::IdOf(path);
    const auto as_walker = [&](const std::function<int()>& body) {
      return c.nobody ? test::AsNobody(body) : test::InChild(body);
    };
    // Killed at the cut that ends the copy: every byte is in, and the writes have taken them.
    EXPECT_EQ(as_walker([&] {
                platform::file_calls::ScopedHook hook(
                    [&](Call call, std::string_view, platform::file_calls::HandleId handle) -> platform::file_calls::Outcome {
                      struct stat st;
                      if (call == Call::kCut && ::fstat(static_cast<int>(handle), &st) == 0 &&
                          platform::FileId{st.st_dev, st.st_ino} == id) {
                        ::_exit(42);
                      }
                      return {};
                    });
                return Rewrite(path);
              }),
              42)
        << c.what;
    ASSERT_EQ(test::FolderNames(tree.Root()).size(), 3u) << c.what << ": the record is left";
    ASSERT_TRUE(AttributesOf(path) != before || (test::Lstat(path).st_mode & 07777) != c.mode)
        << c.what << ": the kill came before the writes took anything";

    EXPECT_EQ(as_walker([&] { return test::WalkTold(tree.Root(), "zzz"); }), 0) << c.what;
    EXPECT_EQ(tree.Read("a.php"), "x\r\n") << c.what;
    EXPECT_EQ(AttributesOf(path), before) << c.what;
    EXPECT_EQ(test::Lstat(path).st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(test::FolderNames(tree.Root()), (std::vector<std::string>{"a.php", "b.txt"})) << c.what;
  }
}

// Each row arranges a file, and maybe its folder, with the tools users have; the rewritten file must
// have exactly the attributes and mode it had.
struct Arrangement {
  const char* what;
  std::function<void(const test::TempTree&)> arrange;
};

void PrintTo(const Arrangement& a, std::ostream* os) { *os << a.what; }

class AttributesKept : public ::testing::TestWithParam<Arrangement> {};

TEST_P(AttributesKept, AfterTheRewrite) {
  test::TempTree tree;
  tree.Folder("f");
  tree.File("f/a.php", "x\ny\n");
  ASSERT_EQ(::chmod(tree.Path("f/a.php").c_str(), 0644), 0);
  GetParam().arrange(tree);
  const Attributes before = AttributesOf(tree.Path("f/a.php"));
  const mode_t mode = test::Lstat(tree.Path("f/a.php")).st_mode;
  const mode_t old_umask = ::umask(077);  // a umask that a folder's access list overrides
  EXPECT_EQ(Rewrite(tree.Path("f/a.php")), 0);
  ::umask(old_umask);
  EXPECT_EQ(tree.Read("f/a.php"), "x\r\ny\r\n");
  EXPECT_EQ(AttributesOf(tree.Path("f/a.php")), before);
  EXPECT_EQ(test::Lstat(tree.Path("f/a.php")).st_mode, mode);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AttributesKept,
    ::testing::Values(
        Arrangement{"AnAccessList", [](const auto& t) { Shell("setfacl -m u:nobody:rw- '" + t.Path("f/a.php") + "'"); }},
        Arrangement{"UserAttributes",
                    [](const auto& t) {
                      Shell("setfattr -n user.origin -v editor '" + t.Path("f/a.php") + "'");
                      Shell("setfattr -n user.empty '" + t.Path("f/a.php") + "'");
                    }},
        Arrangement{"AFolderWhoseDefaultListWouldChangeTheMode",
                    [](const auto& t) { Shell("setfacl -d -m u::rw,g::-,o::-,u:nobody:r '" + t.Path("f") + "'"); }},
        Arrangement{"AListInAFolderWithADefaultList",
                    [](const auto& t) {
                      Shell("setfacl -d -m u::rwx,g::rx,o::-,u:nobody:rwx '" + t.Path("f") + "'");
                      Shell("setfacl -m u:nobody:r-- '" + t.Path("f/a.php") + "'");
                    }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Attributes, AFileWithAnAttributeThisUserMayNotSetIsWrittenInPlace) {
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
  tree.File("a.php", "x\n");
  ASSERT_EQ(::chown(tree.Path("a.php").c_str(), test::kNobody, test::kNobody), 0);
  Shell("setfattr -n security.tavrolin-test -v kept '" + tree.Path("a.php") + "'");
  const ino_t inode = test::Lstat(tree.Path("a.php")).st_ino;
  EXPECT_EQ(test::AsNobody([&] { return Rewrite(tree.Path("a.php")); }), 0);
  EXPECT_EQ(tree.Read("a.php"), "x\r\n");
  EXPECT_EQ(test::Lstat(tree.Path("a.php")).st_ino, inode);
  EXPECT_EQ(AttributesOf(tree.Path("a.php")).at("security.tavrolin-test"), "kept");
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"a.php"});
}

// The flags that chattr sets and lsattr shows, read and set the way they do; -1 where the file
// system keeps none, or refuses them.
constexpr int kFlagsLooked = FS_NOATIME_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_JOURNAL_DATA_FL;

int FlagsOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  const bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return read ? flags & kFlagsLooked : -1;
}

bool SetFlags(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int now = 0;
  bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
  now = (now & ~kFlagsLooked) | flags;
  set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
  if (fd >= 0) ::close(fd);
  return set && FlagsOf(path) == flags;
}

struct FlagCase {
  const char* what;
  int file;     // the file's flags
  int folder;   // its folder's, which new files made in it take
  bool nobody;  // rewritten by its owner nobody, who may not set them all
};

TEST(Attributes, FlagsSurviveARewriteExactlyAndAFolderAddsNone) {
  // A new file takes the old one's flags, and only those; where this user may not give it one, the
  // file is written in place, which keeps them.
  constexpr FlagCase kCases[] = {
      {"no access time", FS_NOATIME_FL, 0, false},
      {"synchronous", FS_SYNC_FL, 0, false},
      {"no dump", FS_NODUMP_FL, 0, false},
      {"all three", FS_NOATIME_FL | FS_SYNC_FL | FS_NODUMP_FL, 0, false},
      {"none, in a folder that gives them", 0, FS_NOATIME_FL | FS_SYNC_FL | FS_NODUMP_FL, false},
      {"one, in a folder that gives another", FS_NODUMP_FL, FS_NOATIME_FL, false},
      {"data journaled, which only root may set", FS_JOURNAL_DATA_FL | FS_NODUMP_FL, 0, true},
  };
  test::Mount tmpfs("tmpfs");
  std::vector<std::string> parents{""};
  if (!tmpfs.Root().empty()) parents.push_back(tmpfs.Root());
  for (const std::string& parent : parents) {
    for (const FlagCase& c : kCases) {
      const std::string where = std::string(c.what) + " on " + (parent.empty() ? "the temporary folder" : "tmpfs");
      std::unique_ptr<test::TempTree> tree = parent.empty() ? std::make_unique<test::TempTree>()
                                                            : std::make_unique<test::TempTree>(parent);
      ASSERT_EQ(::chmod(tree->Root().c_str(), 0777), 0);
      tree->Folder("f");
      ASSERT_EQ(::chmod(tree->Path("f").c_str(), 0777), 0);
      tree->File("f/a.php", "x\ny\n");
      if (c.nobody) {
        ASSERT_EQ(::chown(tree->Path("f/a.php").c_str(), test::kNobody, test::kNobody), 0);
      }
      if (!SetFlags(tree->Path("f/a.php"), c.file) || !SetFlags(tree->Path("f"), c.folder)) {
        std::fprintf(stderr, "skipped: %s, which the file system refuses\n", where.c_str());
        continue;
      }
      const ino_t inode = test::Lstat(tree->Path("f/a.php")).st_ino;
      const auto rewrite = [&] { return Rewrite(tree->Path("f/a.php")); };
      EXPECT_EQ(c.nobody ? test::AsNobody(rewrite) : rewrite(), 0) << where;
      EXPECT_EQ(tree->Read("f/a.php"), "x\r\ny\r\n") << where;
      EXPECT_EQ(FlagsOf(tree->Path("f/a.php")), c.file) << where;
      // The way through a new file, but for the flag this user may not give.
      EXPECT_EQ(test::Lstat(tree->Path("f/a.php")).st_ino == inode, c.nobody) << where;
      EXPECT_EQ(test::FolderNames(tree->Path("f")), std::vector<std::string>{"a.php"}) << where;
      SetFlags(tree->Path("f"), 0);
    }
  }
}

}  // namespace
}  // namespace posix_attributes_test
