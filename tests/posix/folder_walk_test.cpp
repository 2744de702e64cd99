// What the walk leaves alone on POSIX, seen through the kernel's file events: files not selected,
// names that only POSIX allows, links, pipes and sockets.
#include "files/folder_walk.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "tests/support/posix/posix.h"

namespace posix_folder_walk_test {
namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::faAnyFile;
using platform::TStrings;
using Paths = std::vector<std::string>;

// Each selected file should go from these Unix line ends to kNew's; the tests tell rewritten from
// untouched by reading a file back and comparing it with these two texts.
constexpr char kOld[] = "a\nb";
constexpr char kNew[] = "a\r\nb";

// Walks the whole tree, selecting only the files whose names end with the given ending.
void Walk(const test::TempTree& tree, const std::string& ending) { test::Walk(tree.Root(), ending); }

TEST(WalkOrder, AFileThatIsNotSelectedIsNeverOpened) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("b.txt", kOld);
  // Events are watched only after the files are made, so their writing is not among what Take
  // returns.
  test::FsEvents events;
  events.Watch(tree.Root());
  Walk(tree, "php");
  // Any event that names b.txt fails the test, even a bare open; a.php's events are let through.
  for (const std::string& event : events.Take()) EXPECT_EQ(event.find("b.txt"), std::string::npos) << event;
}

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

  // Sorted on both sides, so the order in which the walk reached the files does not matter.
  Paths replaced = events.Replaced();
  std::sort(replaced.begin(), replaced.end());
  Paths expected = {tree.Path("a#13#10b.php"), tree.Path("folder:x.php"), tree.Path("line\nbreak.php"),
                    tree.Path("cr\rname.php"), tree.Path("....php"), tree.Path("folder:./in.php"),
                    tree.Path("...dir/in.php")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replaced, expected) << "each selected file rewritten once, and nothing else";
  // None of these ends in "php", so each must still hold the old text.
  for (const char* untouched : {"folder:", "dots...", "x.php.", "..."}) EXPECT_EQ(tree.Read(untouched), kOld);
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
  // A walk that followed this link would go round the tree again and again.
  ASSERT_EQ(::symlink(tree.Root().c_str(), tree.Path("loop").c_str()), 0);
  ASSERT_EQ(::symlink(tree.Path("nowhere").c_str(), tree.Path("dangling.php").c_str()), 0);
  ASSERT_EQ(::mkfifo(tree.Path("pipe.php").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = tree.Path("sock.php");
  // The path needs room left for its ending zero; a longer one would be cut short.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  // Copy writes no ending zero, but addr was zeroed when it was made, so the path still ends.
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // The socket stays bound through the walk, so its name is a live socket the whole time.
  Walk(tree, "php");
  ::close(sock);

  EXPECT_EQ(tree.Read("real.php"), kNew);
  EXPECT_EQ(outside.Read("out.php"), kOld);
  EXPECT_EQ(outside.Read("dir/deep.php"), kOld);
  // Each link must still be a link, not swapped for a plain file written through its name.
  for (const char* link : {"file-link.php", "folder-link", "loop", "dangling.php"}) {
    EXPECT_TRUE(S_ISLNK(test::Lstat(tree.Path(link)).st_mode)) << link;
  }
  EXPECT_TRUE(S_ISFIFO(test::Lstat(tree.Path("pipe.php")).st_mode));
  EXPECT_TRUE(S_ISSOCK(test::Lstat(tree.Path("sock.php")).st_mode));
}

}  // namespace
}  // namespace posix_folder_walk_test
