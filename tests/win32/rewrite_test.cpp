// Rewriting files where only Windows says no: a file another program holds open for writing, the
// running program's own executable, the read-only attribute, and a volume that is full.
#include "files/rewrite.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/paths.h"
#include "platform/program_path.h"
#include "platform/system_error.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace win32_rewrite_test {
namespace {

using files::RewriteLineBreaks;
using platform::file_calls::Call;
using platform::TStrings;
using Names = std::vector<std::string>;

constexpr char kOld[] = "first\nsecond\nthird\n";
constexpr char kNew[] = "first\r\nsecond\r\nthird\r\n";

// Another program's handle on the file, with the access it asked for and what it lets others do.
struct Writer {
  const char* what;
  DWORD access;
  DWORD share;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.what; }

class HeldForWriting : public ::testing::TestWithParam<Writer> {};

TEST_P(HeldForWriting, StopsTheWalkAndIsLeftToTheWriter) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  tree.File("c.php", kOld);
  {
    const test::Handle writer(::CreateFileW(platform::LongPath(tree.Path("b.php")).c_str(), GetParam().access,
                                            GetParam().share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
    ASSERT_TRUE(writer.Valid()) << ::GetLastError();
    try {
      test::Walk(tree.Root());
      FAIL() << "no failure";
    } catch (const platform::EFOpenError& e) {
      EXPECT_EQ(e.Value(), test::OpenFailure(tree.Path("b.php"), ERROR_SHARING_VIOLATION));
    }
  }
  EXPECT_EQ(tree.Read("a.php"), kNew);
  EXPECT_EQ(tree.Read("b.php"), kOld);
  EXPECT_EQ(tree.Read("c.php"), kOld);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.php", "c.php"}));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

INSTANTIATE_TEST_SUITE_P(
    Writers, HeldForWriting,
    ::testing::Values(Writer{"SharingNothing", GENERIC_WRITE, 0},
                      // A writer that lets everyone in: only the walk's own terms keep it out.
                      Writer{"SharingEverything", GENERIC_WRITE, kShareAll},
                      // As a program that logs opens its file.
                      Writer{"AppendingSharingEverything", FILE_APPEND_DATA, kShareAll}),
    [](const auto& info) { return std::string(info.param.what); });

// Another program changes the file or its name after the walk read it, right before the replace,
// where the share mode lets it: the walk stops with the text for a file changed meanwhile, as on
// Linux, not a sharing violation, and leaves what the other program made as it made it.
struct Change {
  const char* what;
  std::function<void(const test::TempTree&)> make;
  const char* then;  // what a.php holds afterwards
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.what; }

class ChangedMeanwhile : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedMeanwhile, StopsWithTheTextForAChangedFileAndKeepsTheChange) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("other.txt", "other\n");
  // At the temporary's write, the call right before the last look at the file: the other
  // program's change, made with the system's own calls, comes at the last moment it can.
  bool changed = false;
  const platform::file_calls::ScopedHook hook([&](Call call, std::string_view) {
    if (call == Call::kWrite && !std::exchange(changed, true)) GetParam().make(tree);
    return platform::file_calls::Outcome{};
  });
  try {
    RewriteLineBreaks(tree.Path("a.php"), *std::make_unique<TStrings>());
    FAIL() << "no failure";
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Value(), test::ChangedFailure(tree.Path("a.php"), ERROR_FILE_INVALID));
  }
  EXPECT_EQ(tree.Read("a.php"), GetParam().then);
  EXPECT_EQ(test::FolderNames(tree.Root()).size(), 2u) << "no temporary is left";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedMeanwhile,
    ::testing::Values(
        // An editor's save: the file goes aside, a new one takes its name.
        Change{"NameLeadsToAnotherFile",
               [](const test::TempTree& tree) {
                 ASSERT_TRUE(::MoveFileExW(platform::LongPath(tree.Path("a.php")).c_str(),
                                           platform::LongPath(tree.Path("a.php.bak")).c_str(), 0))
                     << ::GetLastError();
                 ASSERT_TRUE(::MoveFileExW(platform::LongPath(tree.Path("other.txt")).c_str(),
                                           platform::LongPath(tree.Path("a.php")).c_str(), 0))
                     << ::GetLastError();
               },
               "other\n"},
        Change{"AttributesChanged",
               [](const test::TempTree& tree) { test::SetAttributes(tree.Path("a.php"), FILE_ATTRIBUTE_HIDDEN); },
               kOld}),
    [](const auto& info) { return std::string(info.param.what); });

// No executable is text, so it is left before the protection of the program's own file is asked.
TEST(OwnProgram, TheRunningExecutableIsLeftAndKept) {
  const std::string program = platform::ProgramPath();
  const std::string folder = platform::ExtractFilePath(program);
  const std::string before = test::ReadFile(program);
  // Only the program's own names: other tests make and remove their fixtures in this folder meanwhile.
  const auto own = [&] {
    Names names;
    for (const std::string& name : test::FolderNames(folder)) {
      if (name.starts_with(".tavrolin-")) names.push_back(name);
    }
    return names;
  };
  const Names names = own();
  TStrings lines;
  EXPECT_FALSE(RewriteLineBreaks(program, lines));
  EXPECT_TRUE(test::ReadFile(program) == before) << "the executable's bytes changed";
  EXPECT_EQ(own(), names) << "no temporary is left";
}

// What a file carries besides its bytes: the read-only attribute refuses the rewrite, and keeps the
// file as it was with every attribute it had; the others are kept through it.
struct Attributes {
  const char* what;
  DWORD attributes;
  bool refused;
};

void PrintTo(const Attributes& a, std::ostream* os) { *os << a.what; }

class FileAttributes : public ::testing::TestWithParam<Attributes> {};

TEST_P(FileAttributes, AreKeptAndReadOnlyIsRefused) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  test::TempTree tree;
  tree.File("a.php", kOld);
  test::SetAttributes(tree.Path("a.php"), GetParam().attributes);
  TStrings lines;
  try {
    RewriteLineBreaks(tree.Path("a.php"), lines);
    EXPECT_FALSE(GetParam().refused) << "no failure";
  } catch (const platform::EFCreateError& e) {
    EXPECT_TRUE(GetParam().refused) << e.Message();
    EXPECT_EQ(e.Value(), test::CreateFailure(tree.Path("a.php"), ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(tree.Read("a.php"), GetParam().refused ? kOld : kNew);
  EXPECT_EQ(test::AttributesOf(tree.Path("a.php")) & kKept, GetParam().attributes & kKept);
  EXPECT_EQ(test::FolderNames(tree.Root()), Names{"a.php"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileAttributes,
    ::testing::Values(Attributes{"ReadOnly", FILE_ATTRIBUTE_READONLY, true},
                      Attributes{"ReadOnlyAndHidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
                      Attributes{"Hidden", FILE_ATTRIBUTE_HIDDEN, false},
                      Attributes{"HiddenSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false}),
    [](const auto& info) { return std::string(info.param.what); });

// On a small volume of its own that the test run mounts (TAVROLIN_FULL_DISK names it): the walk ends
// at the file whose new text does not fit, and keeps it whole.
TEST(FullDisk, TheWalkEndsAtTheFileThatDoesNotFitAndKeepsIt) {
  const std::string volume = test::Environment("TAVROLIN_FULL_DISK");
  if (volume.empty()) GTEST_SKIP() << "TAVROLIN_FULL_DISK names no small volume";
  for (const bool hard_linked : {false, true}) {
    test::TempTree tree(volume);
    tree.File("a.php", kOld);
    // 40 KiB, 44 once adjusted, on a volume of 64: the file and its new text do not fit together.
    std::string big;
    while (big.size() < 40 * 1024) big += "0123456789\n";
    tree.File("b.php", big);
    if (hard_linked) test::HardLink(tree.Path("b.php"), tree.Path("b-link.txt"));
    tree.File("c.php", kOld);
    const Names names = test::FolderNames(tree.Root());

    try {
      test::Walk(tree.Root());
      ADD_FAILURE() << "no failure";
    } catch (const platform::EWriteError& e) {
      EXPECT_EQ(e.Value(), test::WriteFailure(tree.Path("b.php")));
    }
    const char* way = hard_linked ? "in place" : "through a temporary file";
    EXPECT_EQ(tree.Read("a.php"), kNew) << way;
    EXPECT_TRUE(tree.Read("b.php") == big) << way;
    EXPECT_EQ(tree.Read("c.php"), kOld) << way;
    EXPECT_EQ(test::FolderNames(tree.Root()), names) << way << ": no temporary is left";
  }
}

}  // namespace
}  // namespace win32_rewrite_test
