// A write in place that was cut short after its record was complete: the next walk that comes to
// the folder finishes the file from the record, or, where the file changed since, leaves the file
// alone and only removes the record.
#include "platform/redo_record.h"

#include <gtest/gtest.h>

#include "platform/file_read.h"
#include "platform/folder.h"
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

TEST(LeftRecord, AFileChangedSinceIsLeftAloneAndTheRecordRemoved) {
  test::TempTree tree;
  const std::string record = LeaveRecord(tree);
  test::WriteFile(tree.Path("a.php"), "saved by another program\n");
  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(tree.Read("a.php"), "saved by another program\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.txt"}));
}

}  // namespace
}  // namespace common_redo_record_test
