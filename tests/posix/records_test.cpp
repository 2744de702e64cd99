// Redo records that this walk's user did not write. Anyone who may add names to a shared folder can
// put a file under a record's name beside another user's file; the walk must never take its bytes
// for that file's new text, nor stop at it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/exceptions.h"

#include "platform/file_calls.h"
#include "platform/file_read.h"
#include "platform/folder.h"
#include "platform/redo_record.h"
#include "tests/support/posix/posix.h"

namespace posix_records_test {
namespace {

using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kPayload[] = "planted by another user\n";

// A record for `name` that says the file is to hold `payload`, as a kill right after the copy's
// first note leaves one: exactly what another user could write byte for byte.
std::string RecordFor(const test::TempTree& tree, const std::string& name, const std::string& payload) {
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  const std::string path = tree.Path(name);
  platform::SourceFile source(platform::FileRef{folder, name, path});
  platform::RedoRecord record(source, source.Handle(), payload);
  EXPECT_TRUE(record.Made());
  EXPECT_FALSE(record.CopyInto(source.Handle(), payload));  // held for reading: stops at the first write
  return platform::RedoRecordName(test::IdOf(path).file);
}

struct Planted {
  const char* what;
  void (*plant)(const test::TempTree& tree, const std::string& record);
  mode_t file_mode = 0644;
};
void PrintTo(const Planted& c, std::ostream* os) { *os << c.what; }

class NotOurRecord : public testing::TestWithParam<Planted> {};

TEST_P(NotOurRecord, IsNeverFinishedAndTheWalkGoesOn) {
  const Planted& c = GetParam();
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 01777), 0);  // a shared folder
  tree.File("notes.cfg", kOld);
  tree.File("z.php", kOld);
  const std::string record = RecordFor(tree, "notes.cfg", kPayload);
  c.plant(tree, record);
  // The file belongs to the other user, as the record does; read-only too in one case, which a
  // record that was believed would stop every walk at.
  ASSERT_EQ(::chown(tree.Path("notes.cfg").c_str(), test::kNobody, test::kNobody), 0);
  ASSERT_EQ(::chmod(tree.Path("notes.cfg").c_str(), c.file_mode), 0);
  const Names before = test::FolderNames(tree.Root());

  EXPECT_NO_THROW(test::Walk(tree.Root()));
  EXPECT_EQ(tree.Read("notes.cfg"), kOld);
  EXPECT_EQ(tree.Read("z.php"), "one\r\ntwo\r\n") << "the walk went on";
  EXPECT_EQ(test::FolderNames(tree.Root()), before) << "what is not ours is left where it is";
}

INSTANTIATE_TEST_SUITE_P(Records, NotOurRecord, testing::Values(
    Planted{"owned by another user",
            [](const test::TempTree& tree, const std::string& record) {
              ASSERT_EQ(::chown(tree.Path(record).c_str(), test::kNobody, test::kNobody), 0);
            }},
    Planted{"owned by another user, for a read-only file of theirs",
            [](const test::TempTree& tree, const std::string& record) {
              ASSERT_EQ(::chown(tree.Path(record).c_str(), test::kNobody, test::kNobody), 0);
            },
            0444},
    Planted{"ours, but its group may write it",
            [](const test::TempTree& tree, const std::string& record) {
              ASSERT_EQ(::chmod(tree.Path(record).c_str(), 0620), 0);
            }},
    Planted{"ours, but anybody may write it",
            [](const test::TempTree& tree, const std::string& record) {
              ASSERT_EQ(::chmod(tree.Path(record).c_str(), 0602), 0);
            }},
    Planted{"ours, with a second name another user may have given it",
            [](const test::TempTree& tree, const std::string& record) {
              test::HardLink(tree.Path(record), tree.Path("elsewhere"));
            }}));

// The birth time tells a new file that got an old one's number apart from it; a record that says
// nothing of it must not pass for every file of that number where the file system tells it.
TEST(OurRecord, ThatLeavesOutTheBirthTimeIsNotTheFilesAndGoesWithoutTouchingIt) {
  test::TempTree tree;
  tree.File("notes.cfg", kOld);
  const std::string record = RecordFor(tree, "notes.cfg", kPayload);
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, tree.Path("notes.cfg").c_str(), 0, STATX_BTIME, &sx), 0);
  if ((sx.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "this file system tells no birth time";

  // The birth time follows the magic, the device and the inode.
  const int fd = ::open(tree.Path(record).c_str(), O_WRONLY);
  const std::int64_t zero[2] = {0, 0};
  ASSERT_EQ(::pwrite(fd, zero, sizeof zero, 32), ssize_t(sizeof zero));
  ::close(fd);

  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(tree.Read("notes.cfg"), kOld);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"notes.cfg"}));
}

// A kill right after a record's part was made leaves it empty; a user may have an empty file of
// the same name. Only the part that the program made is removed.
TEST(EmptyPart, IsRemovedOnlyWhenTheProgramMadeIt) {
  for (const auto& [mode, removed] : {std::pair{mode_t{0400}, true}, std::pair{mode_t{0644}, false}}) {
    test::TempTree tree;
    const std::string part = platform::RedoRecordName(12345) + platform::kRedoPartSuffix;
    tree.File(part, "");
    ASSERT_EQ(::chmod(tree.Path(part).c_str(), mode), 0);
    test::Walk(tree.Root(), "art");
    EXPECT_EQ(test::FolderNames(tree.Root()), removed ? Names{} : Names{part}) << std::oct << mode;
  }
}

// Files that hold a record's name or its part's beside this user's file of two names in a shared
// folder, which is written in place through a record: none of them is a record of this user's for
// that file, so each is left exactly where it is, and the record takes another name.
struct Squatter {
  const char* what;
  bool part;  // the part's name, not the record's
  uid_t owner;
  mode_t mode;
  bool second_name = false;
};
void PrintTo(const Squatter& c, std::ostream* os) { *os << c.what; }

constexpr char kSquatter[] = "not a record\n";

// Plants the squatter under the name that a record of `file` would take first.
std::string Plant(const test::TempTree& tree, const Squatter& c, const std::string& file) {
  std::string name = platform::RedoRecordName(test::IdOf(tree.Path(file)).file);
  if (c.part) name += platform::kRedoPartSuffix;
  tree.File(name, kSquatter);
  EXPECT_EQ(::chown(tree.Path(name).c_str(), c.owner, c.owner), 0);
  EXPECT_EQ(::chmod(tree.Path(name).c_str(), c.mode), 0);
  if (c.second_name) test::HardLink(tree.Path(name), tree.Path("squatter-link"));
  return name;
}

// The names in the tree's folder that are records, other than `besides`.
Names RecordsBesides(const test::TempTree& tree, const std::string& besides) {
  Names records;
  for (const std::string& name : test::FolderNames(tree.Root())) {
    if (platform::IsRedoRecordName(name) && name != besides) records.push_back(name);
  }
  return records;
}

class SquatterOnARecordsName : public testing::TestWithParam<Squatter> {};

TEST_P(SquatterOnARecordsName, IsLeftAndTheWalkWritesTheFileThroughARecordUnderAnotherName) {
  const Squatter& c = GetParam();
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 01777), 0);
  tree.File("a.php", kOld);
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  const std::string squatter = Plant(tree, c, "a.php");
  const Names before = test::FolderNames(tree.Root());

  EXPECT_NO_THROW(test::Walk(tree.Root()));
  EXPECT_EQ(tree.Read("a.php"), "one\r\ntwo\r\n");
  EXPECT_EQ(tree.Read("b.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(tree.Read(squatter), kSquatter);
  EXPECT_EQ(test::Lstat(tree.Path(squatter)).st_uid, c.owner);
  EXPECT_EQ(test::FolderNames(tree.Root()), before);
}

TEST_P(SquatterOnARecordsName, LeavesARecordThatTheNextWalkFindsAfterAKill) {
  const Squatter& c = GetParam();
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 01777), 0);
  tree.File("a.php", kOld);
  const std::string squatter = Plant(tree, c, "a.php");
  RecordFor(tree, "a.php", kPayload);
  const Names records = RecordsBesides(tree, squatter);
  ASSERT_EQ(records.size(), 1u);
  const std::string own = platform::RedoRecordName(test::IdOf(tree.Path("a.php")).file);
  if (c.part) {
    EXPECT_EQ(records[0], own);
  } else {
    EXPECT_TRUE(records[0].starts_with(own + '-')) << records[0];
  }

  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(tree.Read("a.php"), kPayload);
  EXPECT_EQ(tree.Read(squatter), kSquatter);
  EXPECT_EQ(RecordsBesides(tree, squatter), Names{});
}

INSTANTIATE_TEST_SUITE_P(Records, SquatterOnARecordsName, testing::Values(
    Squatter{"a record's name, another user's", false, test::kNobody, 0644},
    Squatter{"a record's name, another user's, unreadable", false, test::kNobody, 0},
    Squatter{"a record's name, ours, anybody may write it", false, 0, 0666},
    Squatter{"a record's name, ours, with a second name", false, 0, 0600, true},
    Squatter{"a part's name, another user's", true, test::kNobody, 0600},
    Squatter{"a part's name, ours, anybody may write it", true, 0, 0666}));

// The names that a record takes where its own is held are not ones that another user can know
// before: holding every name that a record of the file once tried, and their parts', stops no
// write.
TEST(OurRecord, FindsANameWhereAnotherUserHoldsEveryNameThatCanBeGuessed) {
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 01777), 0);
  tree.File("a.php", kOld);
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  const std::uint64_t file = test::IdOf(tree.Path("a.php")).file;
  for (std::uint64_t other = 0; other < 1000; ++other) {
    for (const std::string& name : {platform::RedoRecordName(file, other),
                                    platform::RedoRecordName(file, other) + platform::kRedoPartSuffix}) {
      tree.File(name, kSquatter);
      ASSERT_EQ(::chown(tree.Path(name).c_str(), test::kNobody, test::kNobody), 0);
    }
  }
  const Names before = test::FolderNames(tree.Root());

  EXPECT_NO_THROW(test::Walk(tree.Root()));
  EXPECT_EQ(tree.Read("a.php"), "one\r\ntwo\r\n");
  EXPECT_EQ(tree.Read("b.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), before);
}

// A record of this user's for the same file is another write of it at work: the second write
// stops, whichever name the first one's record took. A record of another file passes over.
TEST(OurRecord, OfTheSameFileUnderAnyOfItsNamesStopsASecondWrite) {
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 01777), 0);
  tree.File("a.php", kOld);
  Plant(tree, Squatter{"another user's", false, test::kNobody, 0644}, "a.php");
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  const std::string name = "a.php", path = tree.Path(name);
  platform::SourceFile source(platform::FileRef{folder, name, path});
  platform::RedoRecord first(source, source.Handle(), kPayload);
  ASSERT_TRUE(first.Made());
  EXPECT_THROW({ platform::RedoRecord second(source, source.Handle(), kPayload); }, platform::EFOpenError);
}

// A second walk in the same folder, as it lists the folder while the first writes a record, takes
// the record's part for one a kill left: it must leave it, or the first walk's record is gone as it
// is about to take its name, and that walk fails for no fault of the file's.
TEST(OurRecord, ThatIsStillBeingWrittenIsLeftByAnotherWalk) {
  test::TempTree tree;
  tree.File("a.php", "one\ntwo\n");
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));  // written in place, through a record
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  // Told from the walk's threads at once; `inside` while the hook's own finish makes its calls.
  std::atomic<bool> looked = false, inside = false;
  {
    platform::file_calls::ScopedHook hook([&](platform::file_calls::Call call, std::string_view name) {
      if (call != platform::file_calls::Call::kRename || !name.starts_with(".tavrolin-redo-") || inside) return platform::file_calls::Outcome{};
      inside = looked = true;
      platform::FinishRedoRecord(folder, std::string(name) + ".part", tree.Root());
      inside = false;
      return platform::file_calls::Outcome{};
    });
    EXPECT_NO_THROW(test::Walk(tree.Root()));
  }
  EXPECT_TRUE(looked) << "no record was named";
  EXPECT_EQ(tree.Read("a.php"), "one\r\ntwo\r\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.txt"}));
}

TEST(OurRecord, OfAnotherFileOfTheSameNumberIsPassedOver) {
  test::TempTree tree, other;
  tree.File("a.php", kOld);
  other.File("a.php", kOld);
  // A record of the other tree's file, as it would be on another volume, under this file's name.
  const std::string theirs = RecordFor(other, "a.php", kPayload);
  const std::string ours = platform::RedoRecordName(test::IdOf(tree.Path("a.php")).file);
  test::WriteFile(tree.Path(ours), test::ReadFile(other.Path(theirs)));
  ASSERT_EQ(::chmod(tree.Path(ours).c_str(), 0600), 0);
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  const std::string name = "a.php", path = tree.Path(name);
  platform::SourceFile source(platform::FileRef{folder, name, path});
  EXPECT_NO_THROW({ platform::RedoRecord record(source, source.Handle(), kPayload); });
}

}  // namespace
}  // namespace posix_records_test
