// What some file systems do differently: no way to reserve space ahead (ramfs), listings without
// entry types (ext2 made without them, old XFS), folders that may be listed but not entered, and
// files that an overlay copies up into another layer when they are first opened for writing.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/file_read.h"
#include "platform/find_file.h"
#include "platform/folder.h"
#include "platform/redo_record.h"
#include "tests/support/posix/posix.h"

namespace posix_file_systems_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;

constexpr char kOld[] = "a\nb\n";
constexpr char kNew[] = "a\r\nb\r\n";

TEST(FileSystems, AHardLinkedFileIsRewrittenWhereNoSpaceCanBeReserved) {
  test::Mount ramfs("ramfs");
  ASSERT_FALSE(ramfs.Root().empty()) << "this machine would not mount ramfs";
  // Larger than a page, so that an emulated reservation would have to read what is there.
  std::string old_text, new_text;
  for (int i = 0; i < 4000; ++i) old_text += kOld, new_text += kNew;
  test::WriteFile(ramfs.Path("a.php"), old_text);
  ASSERT_EQ(::link(ramfs.Path("a.php").c_str(), ramfs.Path("b.txt").c_str()), 0);
  EXPECT_NO_THROW(test::Walk(ramfs.Root()));
  EXPECT_EQ(test::ReadFile(ramfs.Path("a.php")), new_text);
  EXPECT_EQ(test::ReadFile(ramfs.Path("b.txt")), new_text);
}

TEST(FileSystems, AFullDiskWhileTheRecordOfAHardLinkedFileIsWrittenLeavesTheFileAsItWas) {
  test::Mount tmpfs("tmpfs", "size=64k");
  ASSERT_FALSE(tmpfs.Root().empty()) << "this machine would not mount tmpfs";
  // 40 KiB, 44 once adjusted: the file and its record do not fit together.
  std::string text;
  while (text.size() < 40 * 1024) text += "0123456789\n";
  test::WriteFile(tmpfs.Path("a.php"), text);
  ASSERT_EQ(::link(tmpfs.Path("a.php").c_str(), tmpfs.Path("b.txt").c_str()), 0);
  try {
    test::Walk(tmpfs.Root());
    ADD_FAILURE() << "no failure";
  } catch (const platform::EWriteError& e) {
    EXPECT_EQ(e.Value(), test::WriteFailure(tmpfs.Path("a.php")));
  }
  EXPECT_EQ(test::ReadFile(tmpfs.Path("a.php")), text);
  EXPECT_EQ(test::FolderNames(tmpfs.Root()), (std::vector<std::string>{"a.php", "b.txt"}));
}

TEST(FileSystems, AWriteInPlaceThatFailsBeforeItsFirstByteGivesBackTheRoomItReserved) {
  // A hard-linked file that grows: its room is reserved past its end, then its record meets a full
  // disk, or a file-size limit that the file itself stays under. The file keeps its bytes, its
  // time, its capabilities (which the reservation and the giving back take), and no more blocks
  // than it had.
  // 40 KiB, 60 once adjusted: pages more, and the file and its record do not fit together.
  std::string text, adjusted;
  while (text.size() < 40 * 1024) text += "0\n", adjusted += "0\r\n";
  test::Mount tmpfs("tmpfs", "size=64k");
  ASSERT_FALSE(tmpfs.Root().empty()) << "this machine would not mount tmpfs";
  const test::TempTree on_disk;
  for (const bool limited : {true, false}) {
    const std::string root = limited ? on_disk.Root() : tmpfs.Root();
    const char* const where = limited ? "under a file-size limit" : "on a full tmpfs";
    test::WriteFile(root + "a.php", text);
    ASSERT_EQ(::link((root + "a.php").c_str(), (root + "b.txt").c_str()), 0);
    const int fd = ::open((root + "a.php").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);  // its blocks counted as the disk has them, not as a delayed write would
    ::close(fd);
    ASSERT_EQ(std::system(("setcap cap_net_bind_service+ep '" + root + "a.php'").c_str()), 0);
    const struct stat before = test::Lstat(root + "a.php");
    const rlim_t limit = limited ? adjusted.size() + 32 : RLIM_INFINITY;
    EXPECT_EQ(test::InChild([&] { return test::WalkTold(root); }, limit), 1) << where;
    const struct stat after = test::Lstat(root + "a.php");
    EXPECT_EQ(test::ReadFile(root + "a.php"), text) << where;
    EXPECT_EQ(after.st_ino, before.st_ino) << where;
    EXPECT_EQ(after.st_size, before.st_size) << where;
    EXPECT_EQ(after.st_blocks, before.st_blocks) << where;
    EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec) << where;
    EXPECT_GT(::getxattr((root + "a.php").c_str(), "security.capability", nullptr, 0), 0) << where;
    EXPECT_EQ(test::FolderNames(root), (std::vector<std::string>{"a.php", "b.txt"})) << where;
  }
}

TEST(FileSystems, EntriesThatVanishWhileAFolderIsListedWithoutTypesLeaveTheRestListed) {
  test::Mount ext2("ext2-without-types");
  ASSERT_FALSE(ext2.Root().empty()) << "this machine would not mount an ext2 image";
  ASSERT_EQ(::mkdir(ext2.Path("d").c_str(), 0755), 0);
  constexpr int kStable = 50;
  for (int i = 0; i < kStable; ++i) test::WriteFile(ext2.Path("d/f" + std::to_string(i) + ".php"), kOld);

  // Another program makes and removes files all the while, so that some that a listing sees are
  // gone by the time their type is looked up.
  std::atomic<bool> stop = false;
  std::thread churn([&] {
    for (unsigned n = 0; !stop; ++n) {
      const std::string path = ext2.Path("d/churn" + std::to_string(n % 200));
      if (n % 400 < 200) {
        test::WriteFile(path, "");
      } else {
        ::unlink(path.c_str());
      }
    }
  });
  const platform::Folder folder = platform::Folder::AtPath(ext2.Path("d/"));
  ASSERT_TRUE(folder.Valid());
  int complete = 0;
  constexpr int kListings = 300;
  for (int round = 0; round < kListings; ++round) {
    platform::TSearchRec rec;
    int stable = 0;
    if (platform::FindFirst(folder, platform::faAnyFile, rec) == 0) {
      do stable += rec.Name.starts_with("f") ? 1 : 0;
      while (platform::FindNext(rec) == 0);
    }
    complete += stable == kStable ? 1 : 0;
  }
  stop = true;
  churn.join();
  EXPECT_EQ(complete, kListings) << "listings that left files out";
}

// A folder that may be listed but not entered holds files that could not be opened: on every file
// system it is passed over like one that cannot be read, and the walk goes on.
TEST(FileSystems, AFolderThatMayBeListedButNotEnteredIsPassedOver) {
  test::Mount ext2("ext2-without-types");
  test::TempTree ext4;
  for (const std::string& root : {ext4.Root(), ext2.Root()}) {
    if (root.empty()) {
      ADD_FAILURE() << "this machine would not mount an ext2 image";
      continue;
    }
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((root + "listed-only").c_str(), 0755), 0);
    test::WriteFile(root + "listed-only/in.php", kOld);
    ASSERT_EQ(::chown((root + "listed-only").c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(::chmod((root + "listed-only").c_str(), 0444), 0);
    test::WriteFile(root + "later.php", kOld);
    ASSERT_EQ(::chown((root + "later.php").c_str(), test::kNobody, test::kNobody), 0);
    const int code = test::AsNobody([&] {
      try {
        test::Walk(root);
      } catch (const platform::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(code, 0) << root;
    EXPECT_EQ(test::ReadFile(root + "later.php"), kNew) << root;
    ASSERT_EQ(::chmod((root + "listed-only").c_str(), 0755), 0);
    EXPECT_EQ(test::ReadFile(root + "listed-only/in.php"), kOld) << root;
  }
}

// A container's tree: every file in the lower layer of an overlay, which copies a file up into the
// upper layer the first time it is opened for writing, with a new change time and, for a file of
// several links, a new inode. Without an index the overlay breaks the link at that copy-up, so that
// its names become two files; with one it keeps them one. With its layers on two file systems it
// shows a file on another device once it is up.
TEST(FileSystems, AnOverlayTreeIsRewrittenOnTheFirstWalk) {
  struct Layers {
    const char* options;
    bool lower_apart;
    bool keeps_links;
  };
  for (const Layers& layers : {Layers{"index=off", false, false}, Layers{"index=on", false, true},
                               Layers{"index=off,xino=off", true, false}}) {
    SCOPED_TRACE(std::string(layers.options) + (layers.lower_apart ? ", lower layer apart" : ""));
    test::Mount overlay(
        [](const std::string& lower) {
          test::WriteFile(lower + "a.php", kOld);
          test::HardLink(lower + "a.php", lower + "b.php");
          test::WriteFile(lower + "c.php", kOld);
          ASSERT_EQ(::mkdir((lower + "d").c_str(), 0755), 0);
          test::WriteFile(lower + "d/e.php", kOld);
        },
        layers.options, layers.lower_apart);
    ASSERT_FALSE(overlay.Root().empty()) << "this machine would not mount an overlay";
    try {
      test::Walk(overlay.Root());
    } catch (const platform::Exception& e) {
      ADD_FAILURE() << e.what();
    }
    for (const char* name : {"a.php", "b.php", "c.php", "d/e.php"}) {
      EXPECT_EQ(test::ReadFile(overlay.Path(name)), kNew) << name;
      EXPECT_EQ(test::ReadFile(overlay.Lower(name)), kOld) << name;
    }
    EXPECT_EQ(test::FolderNames(overlay.Root()), (std::vector<std::string>{"a.php", "b.php", "c.php", "d"}));
    EXPECT_EQ(test::IdOf(overlay.Path("a.php")) == test::IdOf(overlay.Path("b.php")), layers.keeps_links);
  }
}

// What looks like a copy-up to the file's status alone is not taken for one: another program that
// saves a text of the same length and time over the name, through a rename, right after the walk
// read the file, keeps its save.
TEST(FileSystems, AnotherProgramsSaveOverAnOverlayFileStopsTheWalk) {
  constexpr char kTheirs[] = "x\ny\n";
  static_assert(sizeof kTheirs == sizeof kOld);
  test::Mount overlay([](const std::string& lower) {
    ASSERT_EQ(::mkdir((lower + "t").c_str(), 0755), 0);
    test::WriteFile(lower + "t/a.php", kOld);
    test::HardLink(lower + "t/a.php", lower + "b.php");
  });
  ASSERT_FALSE(overlay.Root().empty()) << "this machine would not mount an overlay";
  const std::string file = overlay.Path("t/a.php"), save = overlay.Path("t/save");
  std::atomic<bool> saved = false;
  platform::file_calls::ScopedHook hook([&](Call call, std::string_view) -> Outcome {
    if (call == Call::kRead && !saved.exchange(true)) {
      test::WriteFile(save, kTheirs);
      const struct stat old = test::Lstat(file);
      const struct timespec times[2] = {old.st_atim, old.st_mtim};
      EXPECT_EQ(::utimensat(AT_FDCWD, save.c_str(), times, 0), 0);
      EXPECT_EQ(::rename(save.c_str(), file.c_str()), 0);
    }
    return {};
  });
  try {
    test::Walk(overlay.Path("t/"));
    ADD_FAILURE() << "no failure";
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Value(), test::InUseFailure(file, EAGAIN));
  }
  EXPECT_TRUE(saved);
  EXPECT_EQ(test::ReadFile(file), kTheirs);
  EXPECT_EQ(test::ReadFile(overlay.Path("b.php")), kOld);
  EXPECT_EQ(test::FolderNames(overlay.Path("t/")), std::vector<std::string>{"a.php"});
}

// A parent that limits the size of files it lets this program write must not see it killed for it:
// the write fails as on a full disk.
TEST(FileSystems, AFileSizeLimitFailsTheWriteAndKillsNothing) {
  test::TempTree tree;
  tree.File("a.php", std::string(2000, '\n'));
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit limit{3000, 3000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      test::Walk(tree.Root());
    } catch (const platform::EWriteError& e) {
      ::_exit(e.Value() == test::WriteFailure(tree.Path("a.php")) ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tree.Read("a.php"), std::string(2000, '\n'));
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"a.php"});
}

// A file mounted on a name of its own, as a container is given its /etc/hosts: no new file can take
// that name, so it is written in place, through a record that the walk after a kill still finds,
// whether the file comes from the folder's own file system or another.
TEST(FileSystems, AFileMountedOnANameOfItsOwnIsWrittenInPlace) {
  test::Mount tmpfs("tmpfs");
  ASSERT_FALSE(tmpfs.Root().empty()) << "this machine would not mount tmpfs";
  test::TempTree near_by;
  for (const std::string& from : {near_by.Path("hosts"), tmpfs.Path("hosts")}) {
    for (const bool killed : {false, true}) {
      test::TempTree tree;
      tree.File("hosts.php", "");
      test::WriteFile(from, kOld);
      const ino_t inode = test::Lstat(from).st_ino;
      const int code = test::InChild([&] {
        // In a namespace of the child's own, so that the mount goes with it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(from.c_str(), tree.Path("hosts.php").c_str(), nullptr, MS_BIND, nullptr) != 0) {
          return 90;
        }
        try {
          if (killed) {
            // What a kill right after the copy's first note leaves.
            const platform::Folder folder = platform::Folder::AtPath(tree.Root());
            const std::string name = "hosts.php", path = tree.Path(name);
            platform::SourceFile source(platform::FileRef{folder, name, path});
            platform::RedoRecord record(source, source.Handle(), kNew);
            if (!record.Made() || record.CopyInto(source.Handle(), kNew)) return 3;
          }
          test::Walk(tree.Root(), killed ? "zzz" : "php");
        } catch (const platform::Exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          return 1;
        }
        return test::FolderNames(tree.Root()) == std::vector<std::string>{"hosts.php"} ? 0 : 2;
      });
      EXPECT_EQ(code, 0) << from << " " << killed;
      EXPECT_EQ(test::ReadFile(from), kNew) << from << " " << killed;
      EXPECT_EQ(test::Lstat(from).st_ino, inode);
      EXPECT_EQ(test::ReadFile(tree.Path("hosts.php")), "") << "the name under the mount is untouched";
    }
  }
}

// A FUSE file system keeps a copy of each name's status for a while (here for an hour, so that the
// copy surely lags), and a file of two names is two files to it: a write through one name leaves
// the other's copy as it was. The looks before a write must not take that for another program's
// write, on any walk.
TEST(FileSystems, HardLinksOnAFuseFileSystemAreRewrittenOnEveryWalk) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse on this machine";
  if (std::system("command -v bindfs >/dev/null") != 0) GTEST_SKIP() << "bindfs is not installed (scripts/install-deps)";
  for (const std::string options : {"", "--no-allow-other"}) {
    test::TempTree lower, mounted;
    lower.File("a.php", kOld);
    test::HardLink(lower.Path("a.php"), lower.Path("b.php"));
    lower.File("c.php", kOld);
    const int code = test::InChild([&] {
      // In a namespace of the child's own, so that the mount goes with it whatever happens.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          std::system(("bindfs " + options + " -o attr_timeout=3600,entry_timeout=3600 '" + lower.Root() + "' '" +
                       mounted.Root() + "'").c_str()) != 0) {
        return 90;
      }
      int failed = 0;
      for (int walk = 1; walk <= 3 && failed == 0; ++walk) {
        try {
          test::Walk(mounted.Root());
        } catch (const platform::Exception& e) {
          std::fprintf(stderr, "walk %d: %s\n", walk, e.what());
          failed = walk;
        }
      }
      ::umount2(mounted.Root().c_str(), MNT_DETACH);
      return failed;
    });
    EXPECT_EQ(code, 0) << "the walk that failed, with '" << options << "'";
    EXPECT_EQ(lower.Read("a.php"), kNew);
    EXPECT_EQ(test::IdOf(lower.Path("a.php")), test::IdOf(lower.Path("b.php")));
    EXPECT_EQ(lower.Read("c.php"), kNew);
    EXPECT_EQ(test::FolderNames(lower.Root()), (std::vector<std::string>{"a.php", "b.php", "c.php"}));
  }
}

}  // namespace
}  // namespace posix_file_systems_test
