// A write in place that was cut short after its record was complete: the next walk that comes to
// the folder finishes the file from the record; where the file changed since, the record is kept for
// the user and the file left alone.
#include "platform/redo_record.h"

#include <gtest/gtest.h>

#include "platform/file_read.h"
#include "platform/folder.h"
#include "tests/support/faults.h"
#include "tests/support/support.h"

namespace common_redo_record_test {
namespace {

using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kNew[] = "one\r\ntwo\r\n";

// Leaves the record of a write of `a.php`, a file with a second name, as a kill right after the
// copy's first note leaves it: the record complete, the file not yet touched.
std::string LeaveRecord(const test::TempTree& tree) {
  tree.File("a.php", kOld);
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  const std::string name = "a.php", path = tree.Path(name);
  platform::SourceFile source(platform::FileRef{folder, name, path});
  platform::RedoRecord record(source, source.Handle(), kNew);
  EXPECT_TRUE(record.Made());
  // The file is held for reading only, so the copy stops at its first write.
  EXPECT_FALSE(record.CopyInto(source.Handle(), kNew));
  return platform::RedoRecordName(test::IdOf(path).file);
}

TEST(LeftRecord, TheNextWalkFinishesTheFileUnderEveryName) {
  test::TempTree tree;
  const std::string record = LeaveRecord(tree);
  ASSERT_EQ(test::FolderNames(tree.Root()), (Names{record, "a.php", "b.txt"}));
  EXPECT_EQ(tree.Read("a.php"), kOld);

  // An ending that chooses no file: the record alone is at work.
  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(tree.Read("a.php"), kNew);
  EXPECT_EQ(tree.Read("b.txt"), kNew);
  EXPECT_EQ(test::IdOf(tree.Path("a.php")), test::IdOf(tree.Path("b.txt")));
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.txt"}));
}

// Another program's change after the kill: the file is neither what the record was made from nor its
// new text, and the record may hold the only copy of what the cut copy wrote over. Neither is
// touched: the record is set aside for the user, the walk stops naming both, and the walks after it
// leave them as they are.
struct Change {
  const char* what;
  std::string text;  // what the file holds once changed, made from its old text
};
void PrintTo(const Change& c, std::ostream* os) { *os << c.what; }

class ChangedSinceTheKill : public testing::TestWithParam<Change> {};

TEST_P(ChangedSinceTheKill, KeepsTheRecordAsideAndTheFileAsItIsAndStopsTheWalkNamingBoth) {
  test::TempTree tree;
  const std::string record = LeaveRecord(tree);
  const std::string kept = ".tavrolin-kept-" + record.substr(std::string(".tavrolin-").size());
  const std::string whole = tree.Read(record);
  test::WriteFile(tree.Path("a.php"), GetParam().text);
  try {
    test::Walk(tree.Root(), "zzz");
    ADD_FAILURE() << "the walk said it was done";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Value(), test::CreateFailure(tree.Path("a.php"), test::kCodes.changed)) << e.Message();
    EXPECT_NE(e.Message().find(tree.Path(kept)), std::string::npos) << e.Message();
  }
  EXPECT_EQ(tree.Read("a.php"), GetParam().text);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{kept, "a.php", "b.txt"}));
  EXPECT_EQ(tree.Read(kept), whole) << "the record, whole";

  // The kept record is the user's: no walk finishes it, rewrites it or takes it away.
  test::Walk(tree.Root(), "zzz");
  test::Walk(tree.Root(), "php");
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{kept, "a.php", "b.txt"}));
  EXPECT_EQ(tree.Read(kept), whole);
}

INSTANTIATE_TEST_SUITE_P(LeftRecord, ChangedSinceTheKill, testing::Values(
    Change{"a line appended", std::string(kOld) + "three\n"},
    Change{"saved anew, shorter", "one\n"},
    Change{"cut to nothing", ""}));

// A kill before the copy's first note: no byte of the file was written, so whatever was done to it
// since is its own, and the record is no copy of anything that would be lost.
TEST(LeftRecord, WhoseCopyNeverBeganGoesWhateverBecameOfTheFile) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  const std::string name = "a.php", path = tree.Path(name);
  {
    platform::SourceFile source(platform::FileRef{folder, name, path});
    platform::RedoRecord record(source, source.Handle(), kNew);
    ASSERT_TRUE(record.Made());
    // The copy's first note, the first write it makes, fails: the copy never began.
    test::InjectedFault cut({test::Call::kWrite, "", test::kCodes.in_use});
    EXPECT_FALSE(record.CopyInto(source.Handle(), kNew));
    EXPECT_TRUE(cut.Struck());
  }
  ASSERT_EQ(test::FolderNames(tree.Root()).size(), 3u);
  test::WriteFile(path, "saved by another program\n");
  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(tree.Read("a.php"), "saved by another program\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.txt"}));
}

}  // namespace
}  // namespace common_redo_record_test
