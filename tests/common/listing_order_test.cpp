// The order in which a folder's entries reach the walk, over folders large enough that their names
// fill many of the blocks a listing keeps them in: files first, then folders, each by the bytes of
// its name, and nothing lost or taken twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/folder_walk.h"
#include "platform/find_file.h"
#include "platform/paths.h"
#include "platform/text_lines.h"
#include "tests/support/support.h"

namespace common_listing_order_test {
namespace {

using Paths = std::vector<std::string>;

// Every file is told as left, with its path below the walk's folder, in the order it is met.
Paths FilesInWalkOrder(const test::TempTree& tree) {
  platform::TStrings lines;
  Paths met;
  files::WalkFolder(tree.Root(), platform::faAnyFile,
                    files::WalkHost{[] { return std::string("php"); }, lines, {}, {},
                                    [&](const std::string& below) { met.push_back(below); }});
  return met;
}

// Names of 1 to about 200 bytes: shorter than a string keeps within itself and longer, one that
// begins another, and bytes above 127 (UTF-8), which come after every ASCII byte.
Paths NamesOfMany(const std::string& tag, int count) {
  Paths names;
  for (int n = 0; n < count; ++n) {
    std::string stem = tag + std::to_string(n * 7919 % count);
    if (n % 5 == 1) stem += std::string(static_cast<std::size_t>(n % 190), 'x');
    if (n % 11 == 3) stem = "\xc3\xa9" + stem;  // é
    names.push_back(stem + ".php");
    if (n % 13 == 0) names.push_back(stem + ".php.php");
  }
  return names;
}

TEST(ListingOrder, FilesBeforeFoldersEachByTheBytesOfItsNameInLargeFolders) {
  test::TempTree tree;
  const Paths top = NamesOfMany("f", 600);
  // Folders whose names sort among, before and after the files' names still come after them.
  const Paths folders{"0", "f3", "\xc3\xa9z", "zz"};
  const std::string not_text("x\0y", 3);
  for (const std::string& name : top) tree.File(name, not_text);
  std::vector<Paths> inside;
  for (const std::string& folder : folders) {
    tree.Folder(folder);
    inside.push_back(NamesOfMany("g", 40));
    for (const std::string& name : inside.back()) tree.File(folder + "/" + name, not_text);
  }

  Paths expected = top;
  std::sort(expected.begin(), expected.end());  // a char's order here is its unsigned byte's
  Paths sorted_folders = folders;
  std::sort(sorted_folders.begin(), sorted_folders.end());
  for (const std::string& folder : sorted_folders) {
    Paths names = inside[static_cast<std::size_t>(std::find(folders.begin(), folders.end(), folder) - folders.begin())];
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) expected.push_back(folder + platform::PathDelim + name);
  }
  EXPECT_EQ(FilesInWalkOrder(tree), expected);
}

}  // namespace
}  // namespace common_listing_order_test
