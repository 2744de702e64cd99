// Finishing a write in place that a kill cut short, where the record may be the only complete copy
// of a file's text: a record that could not be looked at, or whose file could not be, stays, and the
// walk stops at it naming it; one whose file changed since is set aside for the user; only a record
// whose file is provably gone, or another file, goes.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_read.h"
#include "platform/folder.h"
#include "platform/redo_record.h"
#include "tests/support/faults.h"
#include "tests/support/posix/posix.h"

namespace posix_record_recovery_test {
namespace {

using Names = std::vector<std::string>;

// Longer than one of the record's chunks, so that a kill can leave the file half written: its first
// chunk new, the rest old.
std::string OldText() {
  std::string text;
  while (text.size() < 3 * (std::size_t{1} << 19)) text += std::string(60, 'z') + '\n';
  return text;
}
std::string NewText() {
  std::string text;
  for (const char c : OldText()) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

// Writes `a.php`, a file with a second name, in place through a record, and cuts the copy as a kill
// after its first chunk leaves it: the record is then the only complete copy of the new text.
std::string LeaveHalfWritten(const test::TempTree& tree) {
  tree.File("a.php", OldText());
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  const std::string name = "a.php", path = tree.Path(name);
  platform::SourceFile source(platform::FileRef{folder, name, path});
  // The source's lease would hold this open back until it timed out: the write in place lets it go.
  ::fcntl(source.Handle(), F_SETLEASE, F_UNLCK);
  const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(file, 0);
  {
    platform::RedoRecord record(source, file, NewText());
    EXPECT_TRUE(record.Made());
    // The copy notes the first chunk, writes it, notes the second, and stops at writing that.
    test::InjectedFault cut({test::Call::kWrite, "", EIO, 4});
    EXPECT_FALSE(record.CopyInto(file, NewText()));
    EXPECT_TRUE(cut.Struck());
  }
  ::close(file);
  const std::string half = tree.Read("a.php");
  EXPECT_NE(half, OldText());
  EXPECT_NE(half, NewText().substr(0, half.size()));
  return platform::RedoRecordName(test::IdOf(path).file);
}

struct Fault {
  const char* what;
  // The fault strikes once the record has been opened, where its after_name is empty; "record"
  // stands for the record's name.
  test::Fault fault;
  bool file_named;    // the failure names the file, not the record
};
void PrintTo(const Fault& c, std::ostream* os) { *os << c.what; }

class FinishingFails : public testing::TestWithParam<Fault> {};

TEST_P(FinishingFails, KeepsTheRecordAndTheFileAndStopsTheWalkNamingThem) {
  const Fault& c = GetParam();
  test::TempTree tree;
  const std::string record = LeaveHalfWritten(tree);
  const std::string half = tree.Read("a.php");
  const Names before = test::FolderNames(tree.Root());
  test::Fault fault = c.fault;
  if (fault.name == "record") {
    fault.name = record;
  } else if (fault.after_name.empty()) {
    fault.after_name = record;
  }
  {
    test::InjectedFault injected(fault);
    try {
      test::Walk(tree.Root(), "zzz");
      ADD_FAILURE() << "the walk said it was done";
    } catch (const platform::EStreamError& e) {
      EXPECT_EQ(e.Path(), tree.Path(c.file_named ? "a.php" : record)) << e.Message();
    }
    EXPECT_TRUE(injected.Struck());
  }
  EXPECT_EQ(test::FolderNames(tree.Root()), before) << "the record stays";
  EXPECT_EQ(tree.Read("a.php"), half);

  // Once the file system answers again, the next walk finishes the file from it.
  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(tree.Read("a.php"), NewText());
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.txt"}));
}

using test::Call;
INSTANTIATE_TEST_SUITE_P(Records, FinishingFails, testing::Values(
    Fault{"the record cannot be opened", {Call::kOpen, "record", EIO}, false},
    Fault{"the record's status cannot be had", {Call::kStatus, "", EIO}, false},
    Fault{"the record's header cannot be read", {Call::kRead, "", EIO, 1}, false},
    Fault{"the record's end cannot be read", {Call::kRead, "", EIO, 2}, false},
    Fault{"the folder cannot be opened for its listing", {Call::kOpen, ".", EMFILE}, false},
    Fault{"the folder's listing cannot be begun", {Call::kList, "", EIO, 1}, false},
    Fault{"the folder's listing breaks off", {Call::kList, "", EIO, 2}, false},
    Fault{"the file's status cannot be had", {Call::kStatus, "", EIO, 1, "a.php"}, true},
    Fault{"the file's bytes cannot be read", {Call::kRead, "", EIO, 1, "a.php"}, true},
    Fault{"the record's text cannot be read to compare", {Call::kRead, "", EIO, 2, "a.php"}, true},
    Fault{"the file's room cannot be reserved", {Call::kReserve, "", ENOSPC, 1, "a.php"}, true},
    Fault{"the file cannot be written", {Call::kWrite, "", EIO, 2, "a.php"}, true}));

// A half-written file that another program changed after the kill, as the issue's user did with
// `echo >>` and `dd conv=notrunc`: the old bytes the copy wrote over are in the record alone. The
// record is set aside, the file left as it is, and the walk stops naming both.
struct Edit {
  const char* what;
  std::function<void(const std::string& path)> edit;
};
void PrintTo(const Edit& e, std::ostream* os) { *os << e.what; }

class HalfWrittenAndChanged : public testing::TestWithParam<Edit> {};

TEST_P(HalfWrittenAndChanged, KeepsItsRecordWholeAndTheFileAsItIs) {
  test::TempTree tree;
  const std::string record = LeaveHalfWritten(tree);
  const std::string whole = tree.Read(record);
  GetParam().edit(tree.Path("a.php"));
  const std::string edited = tree.Read("a.php");
  const std::string kept = ".tavrolin-kept-" + record.substr(std::string(".tavrolin-").size());
  try {
    test::Walk(tree.Root(), "zzz");
    ADD_FAILURE() << "the walk said it was done";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Value(), test::CreateFailure(tree.Path("a.php"), test::kCodes.changed)) << e.Message();
  }
  EXPECT_EQ(tree.Read("a.php"), edited);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{kept, "a.php", "b.txt"}));
  EXPECT_EQ(tree.Read(kept), whole);
}

INSTANTIATE_TEST_SUITE_P(Records, HalfWrittenAndChanged, testing::Values(
    Edit{"a line appended",
         [](const std::string& path) { test::WriteFile(path, test::ReadFile(path) + "// x\n"); }},
    Edit{"one byte changed where the copy had been",
         [](const std::string& path) {
           const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
           ASSERT_EQ(::pwrite(fd, "#", 1, 10), 1);
           ::close(fd);
         }}));

// A file mounted on a name of its own from another volume, written in place and cut by a kill, and
// then unmounted: the record holds its only complete text, and the walks until the mount is back
// leave the record where it is and go on, and the first one after finishes the file.
TEST(MountedFile, WhoseMountIsGoneKeepsItsRecordUntilItIsBack) {
  test::Mount tmpfs("tmpfs");
  ASSERT_FALSE(tmpfs.Root().empty()) << "this machine would not mount tmpfs";
  test::TempTree tree;
  tree.File("hosts.php", "");
  tree.File("z.php", "one\n");
  const std::string from = tmpfs.Path("hosts");
  test::WriteFile(from, OldText());
  // In a namespace of the child's own, so that the mount goes with it.
  const auto mounted = [&](const std::function<int()>& body) {
    return test::InChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(from.c_str(), tree.Path("hosts.php").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return 90;
      }
      try {
        return body();
      } catch (const platform::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
      }
    });
  };
  ASSERT_EQ(mounted([&] {
              // What a kill right after the copy's first note leaves.
              const platform::Folder folder = platform::Folder::AtPath(tree.Root());
              const std::string name = "hosts.php", path = tree.Path(name);
              platform::SourceFile source(platform::FileRef{folder, name, path});
              platform::RedoRecord record(source, source.Handle(), NewText());
              return !record.Made() || record.CopyInto(source.Handle(), NewText()) ? 3 : 0;
            }),
            0);
  const Names left = test::FolderNames(tree.Root());
  ASSERT_EQ(left.size(), 3u);

  EXPECT_NO_THROW(test::Walk(tree.Root()));
  EXPECT_EQ(test::FolderNames(tree.Root()), left) << "the record stays while its file is away";
  EXPECT_EQ(tree.Read("z.php"), "one\r\n") << "the walk went on";
  EXPECT_EQ(tree.Read("hosts.php"), "") << "the name under the mount is untouched";
  EXPECT_EQ(test::ReadFile(from), OldText());

  EXPECT_EQ(mounted([&] {
              test::Walk(tree.Root(), "zzz");
              return 0;
            }),
            0);
  EXPECT_EQ(test::ReadFile(from), NewText());
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"hosts.php", "z.php"}));
}

}  // namespace
}  // namespace posix_record_recovery_test
