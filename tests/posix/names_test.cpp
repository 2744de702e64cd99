// Every name a folder may hold is taken as the bytes it is: each matching file is rewritten exactly
// once, nothing else is touched, and no name raises a failure.
#include <gtest/gtest.h>

#include "files/folder_walk.h"
#include "platform/find_file.h"
#include "tests/support/posix/posix.h"

namespace posix_names_test {
namespace {

using files::WalkFolder;
using files::WalkHost;
using platform::TStrings;

constexpr char kOld[] = "a\nb";
constexpr char kNew[] = "a\r\nb";

TEST(BadNames, EveryByteAndEveryTrickyNameIsRewrittenExactlyOnce) {
  test::TempTree tree;
  std::vector<std::string> matching, other;
  for (int byte = 1; byte <= 255; ++byte) {
    if (byte == '/') continue;
    const std::string c(1, static_cast<char>(byte));
    matching.push_back("x" + c + "y.php");
    other.push_back(c == "." ? std::string("x..") : c);  // "." alone is the folder itself
  }
  for (const char* name : {"#13#10.php", "folder:", "folder:.php", "folder:..php", "....php",
                           "\xff\xfe.php", "\xc3(.php", "php", ".php."}) {
    (std::string(name).ends_with("php") ? matching : other).push_back(name);
  }
  matching.push_back(std::string(251, 'n') + ".php");  // the longest name a folder takes
  other.push_back(std::string(255, 'm'));
  for (const std::string& name : matching) tree.File(name, kOld);
  for (const std::string& name : other) tree.File(name, kOld);
  // Folders whose names a listing text would have taken apart.
  for (const char* folder : {"folder:.", "...", "#13#10", "line\nbreak"}) {
    tree.Folder(folder);
    tree.File(std::string(folder) + "/in.php", kOld);
    matching.push_back(std::string(folder) + "/in.php");
  }
  // Files named as the folders "..." and "#13#10" beside them are.
  for (const char* name : {"line\nbreak/...", "line\nbreak/#13#10"}) {
    tree.File(name, kOld);
    other.push_back(name);
  }

  test::FsEvents events;
  for (const char* folder : {"", "folder:.", "...", "#13#10", "line\nbreak"}) events.Watch(tree.Path(folder));
  EXPECT_NO_THROW(test::Walk(tree.Root()));

  std::vector<std::string> replaced = events.Replaced(), expected;
  for (const std::string& name : matching) expected.push_back(tree.Path(name));
  std::sort(replaced.begin(), replaced.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replaced, expected);
  for (const std::string& name : matching) EXPECT_EQ(tree.Read(name), kNew) << name;
  for (const std::string& name : other) EXPECT_EQ(tree.Read(name), kOld) << name;
}

}  // namespace
}  // namespace posix_names_test
