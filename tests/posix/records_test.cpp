// Redo records that this walk's user did not write. Anyone who may add names to a shared folder can
// put a file under a record's name beside another user's file; the walk must never take its bytes
// for that file's new text, nor stop at it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
}  // namespace posix_records_test
