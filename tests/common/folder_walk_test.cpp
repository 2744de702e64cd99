// The walk over a real folder tree, the same on every system: which files reach the rewrite, in which
// order, and where a failure leaves it.
#include "files/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "platform/system_error.h"
#include "tests/support/support.h"

namespace common_folder_walk_test {
namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::faAnyFile;
using platform::TStrings;
using Paths = std::vector<std::string>;

constexpr char kOld[] = "a\nb";
constexpr char kNew[] = "a\r\nb";

void Walk(const test::TempTree& tree, const std::string& ending) { test::Walk(tree.Root(), ending); }

// The field holds the text of the file rewritten last, so what it holds each time the walk asks for
// the ending tells which files were rewritten before each test, and in which order.
TEST(WalkOrder, FilesOfAFolderComeBeforeItsFoldersDepthFirstEachByName) {
  test::TempTree tree;
  const auto file = [&](const std::string& name) { tree.File(name, name + "\n"); };
  const auto rewritten = [](const std::string& name) { return name + "\r\n"; };
  file("a.php");
  file("b.txt");
  file("B.php");  // by its bytes: before "a.php", whatever the file system's own order
  tree.Folder("sub");
  file("sub/c.php");
  tree.Folder("sub/inner");
  file("sub/inner/f.php");
  file("sub/z.php");
  tree.Folder("x");
  file("x/d.php");
  // A folder whose name sorts before a file's still comes after it.
  tree.Folder("aaa");
  file("aaa/e.php");
  file("zzz.php");
  tree.Folder("empty");

  TStrings lines;
  Paths seen;
  WalkFolder(tree.Root(), faAnyFile, WalkHost{[&] {
                                                seen.emplace_back(lines.Text());
                                                return std::string("php");
                                              },
                                              lines});
  seen.emplace_back(lines.Text());

  EXPECT_EQ(seen, (Paths{"", rewritten("B.php"), rewritten("a.php"), rewritten("a.php") /* b.txt tested */,
                         rewritten("zzz.php"), rewritten("aaa/e.php"), rewritten("sub/c.php"),
                         rewritten("sub/z.php"), rewritten("sub/inner/f.php"), rewritten("x/d.php")}))
      << "one entry for each file tested, and the last rewritten at the end";
  EXPECT_EQ(tree.Read("b.txt"), "b.txt\n");
}

struct Selection {
  const char* name;
  std::string ending;
  Paths selected;
};

void PrintTo(const Selection& s, std::ostream* os) { *os << '"' << s.ending << '"'; }

class WalkSelection : public ::testing::TestWithParam<Selection> {};

TEST_P(WalkSelection, SelectsByTheLastThreeCharactersOfThePath) {
  // No two names differ in case alone, so that the tree is the same where names are not case-sensitive.
  const Paths all = {"index.php", "myphp", "LOUD.PHP", "a.php5", "xphp/inner.php", "xphp/inner.txt",
                     "Straßen", ".php", "php", "日本語.テキスト", "smile.😀😀😀", "max😀"};
  test::TempTree tree;
  tree.Folder("xphp");
  for (const std::string& name : all) tree.File(name, kOld);
  Walk(tree, GetParam().ending);
  for (const std::string& name : all) {
    const bool selected = std::find(GetParam().selected.begin(), GetParam().selected.end(), name) !=
                          GetParam().selected.end();
    EXPECT_EQ(tree.Read(name), selected ? kNew : kOld) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WalkSelection,
    ::testing::Values(Selection{"Php", "php", {"index.php", "myphp", "xphp/inner.php", ".php", "php"}},
                      Selection{"UpperCase", "PHP", {"LOUD.PHP"}}, Selection{"NoDotNeeded", "hp5", {"a.php5"}},
                      Selection{"ThreeCharactersFourBytes", "ßen", {"Straßen"}},
                      Selection{"ThreeCharactersNineBytes", "キスト", {"日本語.テキスト"}},
                      Selection{"ThreeCharactersTwelveBytes", "😀😀😀", {"smile.😀😀😀"}},
                      Selection{"TooShort", "ph", {}}, Selection{"TooLong", "phps", {}},
                      // Three bytes, or three UTF-16 units, are not three characters.
                      Selection{"OneCharacterOfThreeBytes", "ト", {}},
                      Selection{"TwoCharactersOfThreeUtf16Units", "x😀", {}}, Selection{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names that no ANSI code page holds: a walk that took names through one would open other files, or
// none.
TEST(WalkNames, NamesOutsideEveryCodePageAreRewritten) {
  test::TempTree tree;
  const Paths names = {"日本語.php", "ファイル名.php", "😀.php", "a😀b.php", "한국어.php", "Ελληνικά.php",
                       "Ω≈ç√∫.php"};
  for (const std::string& name : names) tree.File(name, kOld);
  tree.Folder("フォルダ😀");
  tree.File("フォルダ😀/中.php", kOld);
  tree.File("フォルダ😀/中.txt", kOld);

  EXPECT_NO_THROW(Walk(tree, "php"));

  for (const std::string& name : names) EXPECT_EQ(tree.Read(name), kNew) << name;
  EXPECT_EQ(tree.Read("フォルダ😀/中.php"), kNew);
  EXPECT_EQ(tree.Read("フォルダ😀/中.txt"), kOld);
  Paths expected = names;
  expected.push_back("フォルダ😀");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::FolderNames(tree.Root()), expected) << "every name kept, and nothing left beside them";
  EXPECT_EQ(test::FolderNames(tree.Path("フォルダ😀")), (Paths{"中.php", "中.txt"}));
}

TEST(WalkNames, FilesNamedLikeTheToolsOwnAreTheUsers) {
  test::TempTree tree;
  tree.File(".tavrolin-redo-notes.php", kOld);  // not a record's name: a file like any other
  tree.File(".tavrolin-redo-12345", "not a record\n");
  Walk(tree, "php");
  Walk(tree, "345");
  EXPECT_EQ(tree.Read(".tavrolin-redo-notes.php"), kNew);
  EXPECT_EQ(tree.Read(".tavrolin-redo-12345"), "not a record\n") << "neither removed nor rewritten";
}

TEST(WalkFailure, TheFirstFailureEndsTheWalkOnEveryLevel) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  test::MakeReadOnly(tree.Path("b.php"));
  tree.File("c.php", kOld);
  tree.Folder("sub");
  tree.File("sub/d.php", kOld);
  try {
    Walk(tree, "php");
    FAIL() << "no failure";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              test::CreateMessage(tree.Path("b.php"), platform::SysErrorMessage(test::kCodes.read_only)));
  }
  EXPECT_EQ(tree.Read("a.php"), kNew);
  EXPECT_EQ(tree.Read("b.php"), kOld);
  EXPECT_EQ(tree.Read("c.php"), kOld);
  EXPECT_EQ(tree.Read("sub/d.php"), kOld);
}

TEST(WalkFailure, AFailureDeepDownLeavesTheFoldersAboveItToo) {
  test::TempTree tree;
  tree.Folder("a");
  tree.Folder("a/b");
  tree.File("a/b/bad.php", kOld);
  test::MakeReadOnly(tree.Path("a/b/bad.php"));
  tree.File("a/b/next.php", kOld);
  tree.Folder("c");
  tree.File("c/later.php", kOld);
  EXPECT_THROW(Walk(tree, "php"), platform::EFCreateError);
  EXPECT_EQ(tree.Read("a/b/next.php"), kOld);
  EXPECT_EQ(tree.Read("c/later.php"), kOld);
}

// A stop asked for while a file is rewritten ends the walk once that file is done, on every level:
// the files before it are new, the files after it old, and the count tells each rewritten file.
TEST(WalkStop, EndsTheWalkAfterTheCurrentFileOnEveryLevel) {
  test::TempTree tree;
  tree.Folder("a");
  tree.File("a/1.php", kOld);
  tree.File("a/2.php", kOld);
  tree.File("a/3.php", kOld);
  tree.File("a/skip.txt", kOld);
  tree.File("b.php", kOld);
  tree.Folder("c");
  tree.File("c/4.php", kOld);
  std::stop_source stop;
  TStrings lines;
  int rewritten = 0;
  WalkFolder(tree.Root(), faAnyFile,
             WalkHost{[] { return std::string("php"); }, lines, stop.get_token(), [&] {
                        // Asked during the second file of the walk, which is a/1.php after b.php.
                        if (++rewritten == 2) stop.request_stop();
                      }});
  EXPECT_EQ(rewritten, 2);
  EXPECT_EQ(tree.Read("b.php"), kNew);
  EXPECT_EQ(tree.Read("a/1.php"), kNew);
  EXPECT_EQ(tree.Read("a/2.php"), kOld);
  EXPECT_EQ(tree.Read("a/3.php"), kOld);
  EXPECT_EQ(tree.Read("c/4.php"), kOld);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Paths{"a", "b.php", "c"})) << "no temporary behind";
}

TEST(WalkFolders, AFolderThatIsNotThereIsPassedOverSilently) {
  test::TempTree tree;
  TStrings lines;
  lines.SetText("earlier");
  int asked = 0;
  EXPECT_NO_THROW(WalkFolder(tree.Path("gone/"), faAnyFile, WalkHost{[&] {
                                                                        ++asked;
                                                                        return std::string("php");
                                                                      },
                                                                      lines}));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(lines.Text(), "earlier");
}

}  // namespace
}  // namespace common_folder_walk_test
