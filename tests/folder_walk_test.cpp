// The walk over a real folder tree: which files reach the rewrite, in which order, and what it leaves
// alone.
#include "files/folder_walk.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "tests/support.h"

namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::faAnyFile;
using platform::TStrings;
using Paths = std::vector<std::string>;

constexpr char kOld[] = "a\nb";
constexpr char kNew[] = "a\r\nb";

void Walk(const test::TempTree& tree, const std::string& ending) { test::Walk(tree.Root(), ending); }

TEST(WalkOrder, FilesOfAFolderComeBeforeItsFoldersDepthFirst) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("b.txt", kOld);
  tree.Folder("sub");
  tree.File("sub/c.php", kOld);
  tree.Folder("x");
  tree.File("x/d.php", kOld);
  // A folder whose name sorts before a file's still comes after it.
  tree.Folder("aaa");
  tree.File("aaa/e.php", kOld);
  tree.File("zzz.php", kOld);
  tree.Folder("empty");
  test::FsEvents events;
  // Every folder is watched, the empty one too, so a stray event anywhere would show in the
  // compared list, whose order is checked as it stands.
  for (const char* folder : {"", "sub", "x", "aaa", "empty"}) events.Watch(tree.Path(folder));

  TStrings lines;
  int asked = 0;
  // The callback counts how often the walk asks for the ending. lines is shared by every rewrite
  // of the walk.
  WalkFolder(tree.Root(), faAnyFile, WalkHost{[&] { ++asked; return std::string("php"); }, lines});

  const Paths replaced = events.Replaced();
  EXPECT_EQ(replaced, (Paths{tree.Path("a.php"), tree.Path("zzz.php"), tree.Path("aaa/e.php"),
                             tree.Path("sub/c.php"), tree.Path("x/d.php")}));
  EXPECT_EQ(tree.Read("b.txt"), kOld);
  // Six files are tested: a.php, b.txt, zzz.php, aaa/e.php, sub/c.php and x/d.php. The unselected
  // b.txt counts too, and the folders do not.
  EXPECT_EQ(asked, 6) << "the ending is read once for every file tested";
  // Every file holds the same bytes, so this shows only that lines is left holding a rewritten
  // text.
  EXPECT_EQ(lines.Text(), kNew);
}

TEST(WalkOrder, AFileThatIsNotSelectedIsNeverOpened) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("b.txt", kOld);
  test::FsEvents events;
  events.Watch(tree.Root());
  Walk(tree, "php");
  // An event that names b.txt would mean the walk touched a file that its ending does not select.
  for (const std::string& event : events.Take()) EXPECT_EQ(event.find("b.txt"), std::string::npos) << event;
}

// name labels each instance, ending is handed to the walk, and selected lists the files that must
// end as kNew; every other file must keep kOld.
struct Selection {
  const char* name;
  std::string ending;
  Paths selected;
};

// gtest prints the parameter as its quoted ending instead of dumping the struct's bytes.
void PrintTo(const Selection& s, std::ostream* os) { *os << '"' << s.ending << '"'; }

class WalkSelection : public ::testing::TestWithParam<Selection> {};

TEST_P(WalkSelection, SelectsByTheLastThreeCharactersOfThePath) {
  // xphp is a folder, so only the files inside it can match. myphp and .php test that no dot is
  // needed before the ending.
  const Paths all = {"index.php", "myphp", "INDEX.PHP", "a.php5", "xphp/inner.php", "xphp/inner.txt",
                     "Straßen", ".php"};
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

// ß takes two bytes in UTF-8, so "ßen" is three characters in four bytes and still selects
// Straßen. "PHP" selects only INDEX.PHP, so case counts. The empty ending selects nothing.
INSTANTIATE_TEST_SUITE_P(Endings, WalkSelection,
                         ::testing::Values(Selection{"Php", "php", {"index.php", "myphp", "xphp/inner.php", ".php"}},
                                           Selection{"UpperCase", "PHP", {"INDEX.PHP"}},
                                           Selection{"NoDotNeeded", "hp5", {"a.php5"}},
                                           Selection{"ThreeCharactersFourBytes", "ßen", {"Straßen"}},
                                           Selection{"TooShort", "ph", {}}, Selection{"TooLong", "phps", {}},
                                           Selection{"Empty", "", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkNames, EveryNameIsTakenExactlyAsItStands) {
  test::TempTree tree;
  // Names that a listing joined into one text would cut, split or drop.
  const Paths names = {"a#13#10b.php", "folder:x.php", "folder:", "line\nbreak.php", "cr\rname.php",
                       "dots...", "x.php.", "...", "....php"};
  for (const std::string& name : names) tree.File(name, kOld);
  tree.Folder("folder:.");
  tree.File("folder:./in.php", kOld);
  tree.Folder("...dir");
  tree.File("...dir/in.php", kOld);
  test::FsEvents events;
  for (const char* folder : {"", "folder:.", "...dir"}) events.Watch(tree.Path(folder));

  Walk(tree, "php");

  Paths replaced = events.Replaced();
  std::sort(replaced.begin(), replaced.end());
  // Each of these ends in php. Sorting both lists drops the order but keeps duplicates, so a file
  // rewritten twice adds a second entry and fails the match.
  Paths expected = {tree.Path("a#13#10b.php"), tree.Path("folder:x.php"), tree.Path("line\nbreak.php"),
                    tree.Path("cr\rname.php"), tree.Path("....php"), tree.Path("folder:./in.php"),
                    tree.Path("...dir/in.php")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replaced, expected) << "each selected file rewritten once, and nothing else";
  // These end in ":", "..", "hp." and "..", never in php.
  for (const char* untouched : {"folder:", "dots...", "x.php.", "..."}) EXPECT_EQ(tree.Read(untouched), kOld);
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

TEST(WalkLinks, LinksPipesAndSocketsAreLeftAlone) {
  test::TempTree outside;
  outside.File("out.php", kOld);
  outside.Folder("dir");
  outside.File("dir/deep.php", kOld);
  test::TempTree tree;
  tree.File("real.php", kOld);
  ASSERT_EQ(::symlink(outside.Path("out.php").c_str(), tree.Path("file-link.php").c_str()), 0);
  ASSERT_EQ(::symlink(outside.Path("dir").c_str(), tree.Path("folder-link").c_str()), 0);
  // This link points back at the root, so following it would descend without end.
  ASSERT_EQ(::symlink(tree.Root().c_str(), tree.Path("loop").c_str()), 0);
  ASSERT_EQ(::symlink(tree.Path("nowhere").c_str(), tree.Path("dangling.php").c_str()), 0);
  // Opening a FIFO to read blocks until a writer opens it, so a walk that opened pipe.php would
  // hang.
  ASSERT_EQ(::mkfifo(tree.Path("pipe.php").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = tree.Path("sock.php");
  // addr is zeroed, so a strictly shorter path keeps the terminating zero that bind needs.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // The socket stays bound while the walk runs. Its file outlives close(), so the check below
  // still finds it.
  Walk(tree, "php");
  ::close(sock);

  EXPECT_EQ(tree.Read("real.php"), kNew);
  EXPECT_EQ(outside.Read("out.php"), kOld);
  EXPECT_EQ(outside.Read("dir/deep.php"), kOld);
  for (const char* link : {"file-link.php", "folder-link", "loop", "dangling.php"}) {
    EXPECT_TRUE(S_ISLNK(test::Lstat(tree.Path(link)).st_mode)) << link;
  }
  EXPECT_TRUE(S_ISFIFO(test::Lstat(tree.Path("pipe.php")).st_mode));
  EXPECT_TRUE(S_ISSOCK(test::Lstat(tree.Path("sock.php")).st_mode));
}

TEST(WalkFailure, TheFirstFailureEndsTheWalkOnEveryLevel) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  // The read-only mode makes the rewrite of b.php fail. a.php sorts before it and is already
  // rewritten.
  ASSERT_EQ(::chmod(tree.Path("b.php").c_str(), 0444), 0);
  tree.File("c.php", kOld);
  tree.Folder("sub");
  tree.File("sub/d.php", kOld);
  try {
    Walk(tree, "php");
    FAIL() << "no failure";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Message(), test::CreateMessage(tree.Path("b.php"), "Permission denied"));
  }
  EXPECT_EQ(tree.Read("a.php"), kNew);
  EXPECT_EQ(tree.Read("b.php"), kOld);
  // c.php and sub come after b.php and are never reached, so the failure is not skipped over.
  EXPECT_EQ(tree.Read("c.php"), kOld);
  EXPECT_EQ(tree.Read("sub/d.php"), kOld);
}

TEST(WalkFailure, AFailureDeepDownLeavesTheFoldersAboveItToo) {
  test::TempTree tree;
  tree.Folder("a");
  tree.Folder("a/b");
  tree.File("a/b/bad.php", kOld);
  ASSERT_EQ(::chmod(tree.Path("a/b/bad.php").c_str(), 0444), 0);
  tree.Folder("c");
  tree.File("c/later.php", kOld);
  // The throw leaves a/b, a and the root in turn, so c, which sorts after a, is never entered.
  EXPECT_THROW(Walk(tree, "php"), platform::EFCreateError);
  EXPECT_EQ(tree.Read("c/later.php"), kOld);
}

TEST(WalkFolders, AFolderThatCannotBeListedIsPassedOverSilently) {
  test::TempTree tree;
  TStrings lines;
  // The folder does not exist, yet the walk returns without a throw.
  EXPECT_NO_THROW(WalkFolder(tree.Path("gone/"), faAnyFile, WalkHost{[] { return std::string("php"); }, lines}));
}

}  // namespace
