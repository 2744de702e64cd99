// Rewriting one file, the same on every system: the bytes it ends up with, and the refusals that keep
// it and its folder as they were.
#include "files/rewrite.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/line_breaks.h"
#include "platform/system_error.h"
#include "tests/support/support.h"

namespace common_rewrite_test {
namespace {

using files::RewriteLineBreaks;
using platform::TStrings;
using Names = std::vector<std::string>;
using namespace std::string_literals;

TEST(Rewrite, GivesTheFileCrLfBreaksAndKeepsTheTextInTheField) {
  test::TempTree tree;
  tree.File("a.php", "one\ntwo\rthree\r\nfour\n\rfive\r\r\nsix\x01seven\n"s);
  TStrings lines;
  lines.SetText("earlier");
  RewriteLineBreaks(tree.Path("a.php"), lines);
  const std::string expected = "one\r\ntwo\r\nthree\r\nfour\r\n\r\nfive\r\n\r\nsix\x01seven\r\n"s;
  EXPECT_EQ(tree.Read("a.php"), expected);
  EXPECT_EQ(lines.Text(), expected);
}

TEST(Rewrite, LeavesNoTemporaryFileBehind) {
  test::TempTree tree;
  tree.File("a.php", "x\n");
  tree.File("b.php", "");
  TStrings lines;
  RewriteLineBreaks(tree.Path("a.php"), lines);
  RewriteLineBreaks(tree.Path("b.php"), lines);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.php"}));
  EXPECT_EQ(tree.Read("b.php"), "");
}

TEST(RewriteContents, RandomFilesComeOutAsTheReferenceSays) {
  std::mt19937 rng(99);
  test::TempTree tree;
  std::vector<std::string> contents;
  for (int i = 0; i < 40; ++i) {
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, 70000)(rng), '\0');
    std::uniform_int_distribution<int> pick(0, 9);
    for (char& c : bytes) {
      const int p = pick(rng);
      // Half of them without a NUL byte, so text; the reference leaves the others as they were.
      c = p < 3 ? '\n' : p < 5 ? '\r' : static_cast<char>(std::uniform_int_distribution<int>(i % 2, 255)(rng));
    }
    contents.push_back(bytes);
    tree.File("f" + std::to_string(i) + ".php", bytes);
  }
  test::Walk(tree.Root());
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(tree.Read("f" + std::to_string(i) + ".php"), platform::AdjustLineBreaksReference(contents[i])) << i;
  }
}

// The file's bytes, or nothing where there is no file to read.
std::optional<std::string> Content(const std::string& path) {
  try {
    return test::ReadFile(path);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Each refusal: its kind, path and code, the file (if any) as it was and the folder with no entry more
// or less.
struct Refusal {
  const char* what;
  std::function<std::string(const test::TempTree&)> arrange;  // returns the path to rewrite
  std::function<platform::Failure(const std::string& path)> failure;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class RewriteRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(RewriteRefusal, RaisesItsMessageAndChangesNothing) {
  test::TempTree tree;
  tree.File("outside.txt", "other\n");
  const std::string path = GetParam().arrange(tree);
  const Names names_before = test::FolderNames(tree.Root());
  const std::optional<std::string> content_before = Content(path);

  TStrings lines;
  try {
    RewriteLineBreaks(path, lines);
    FAIL() << "no failure";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Value(), GetParam().failure(path));
  }
  EXPECT_EQ(test::FolderNames(tree.Root()), names_before);
  EXPECT_EQ(tree.Read("outside.txt"), "other\n");
  EXPECT_EQ(Content(path), content_before);
}

using test::CreateFailure;
using test::kCodes;
using test::OpenFailure;

INSTANTIATE_TEST_SUITE_P(
    Failures, RewriteRefusal,
    ::testing::Values(
        Refusal{"Missing", [](auto& t) { return t.Path("gone.php"); },
                [](auto& p) { return OpenFailure(p, kCodes.not_found); }},
        Refusal{"Folder",
                [](auto& t) {
                  t.Folder("dir.php");
                  return t.Path("dir.php");
                },
                [](auto& p) { return OpenFailure(p, kCodes.is_folder); }},
        Refusal{"ReadOnly",
                [](auto& t) {
                  t.File("ro.php", "a\nb\n");
                  test::MakeReadOnly(t.Path("ro.php"));
                  return t.Path("ro.php");
                },
                [](auto& p) { return CreateFailure(p, kCodes.read_only); }},
        // Written in place, where no new file would meet the check.
        Refusal{"ReadOnlyHardLinked",
                [](auto& t) {
                  t.File("ro.php", "a\nb\n");
                  test::HardLink(t.Path("ro.php"), t.Path("ro2.php"));
                  test::MakeReadOnly(t.Path("ro.php"));
                  return t.Path("ro.php");
                },
                [](auto& p) { return CreateFailure(p, kCodes.read_only); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RewriteIdentity, TheProtectedFileIsNeverRecreated) {
  test::TempTree tree;
  tree.File("program", "program\nbytes\n");
  const platform::FileId id = test::IdOf(tree.Path("program"));
  TStrings lines;
  lines.Replacer().Protect(id);
  try {
    RewriteLineBreaks(tree.Path("program"), lines);
    FAIL() << "no failure";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Value(), CreateFailure(tree.Path("program"), kCodes.protected_file));
  }
  EXPECT_EQ(tree.Read("program"), "program\nbytes\n");
  EXPECT_EQ(test::IdOf(tree.Path("program")), id);
  EXPECT_EQ(test::FolderNames(tree.Root()), Names{"program"});

  // Any other file is rewritten as ever.
  tree.File("other", "x\n");
  RewriteLineBreaks(tree.Path("other"), lines);
  EXPECT_EQ(tree.Read("other"), "x\r\n");
}

TEST(RewriteIdentity, AHardLinkedFileStaysOneFileUnderEveryName) {
  test::TempTree tree;
  tree.File("a.php", "x\ny\n");
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  const platform::FileId id = test::IdOf(tree.Path("a.php"));
  TStrings lines;
  RewriteLineBreaks(tree.Path("a.php"), lines);
  EXPECT_EQ(tree.Read("a.php"), "x\r\ny\r\n");
  EXPECT_EQ(tree.Read("b.txt"), "x\r\ny\r\n");
  EXPECT_EQ(test::IdOf(tree.Path("a.php")), id);
  EXPECT_EQ(test::IdOf(tree.Path("b.txt")), id);
  EXPECT_EQ(test::FolderNames(tree.Root()), (Names{"a.php", "b.txt"})) << "no temporary or record is left";
}

// The field's capacity is counted in bytes of the adjusted text: a text that fills it is taken, one
// byte more is refused and leaves the file and the field as they were.
struct Capacity {
  const char* what;
  std::size_t capacity;
  std::string content;
  bool fits;
};

void PrintTo(const Capacity& c, std::ostream* os) { *os << c.what; }

class FieldCapacity : public ::testing::TestWithParam<Capacity> {};

TEST_P(FieldCapacity, TakesWhatFitsAndRefusesTheRest) {
  const Capacity& c = GetParam();
  test::TempTree tree;
  tree.File("a.php", c.content);
  TStrings lines(c.capacity);
  lines.SetText("earlier");
  if (c.fits) {
    RewriteLineBreaks(tree.Path("a.php"), lines);
    EXPECT_EQ(tree.Read("a.php"), platform::AdjustLineBreaks(c.content));
    EXPECT_EQ(lines.Text(), platform::AdjustLineBreaks(c.content));
    return;
  }
  try {
    RewriteLineBreaks(tree.Path("a.php"), lines);
    FAIL() << "no failure";
  } catch (const platform::EInvalidOperation& e) {
    EXPECT_EQ(e.Value(), test::CapacityFailure(tree.Path("a.php")));
  }
  EXPECT_EQ(tree.Read("a.php"), c.content);
  EXPECT_EQ(lines.Text(), "earlier");
  EXPECT_EQ(test::FolderNames(tree.Root()), Names{"a.php"});
}

const std::string kDense(1000, '\n');  // 1,000 bytes, 2,000 once adjusted

INSTANTIATE_TEST_SUITE_P(
    Sizes, FieldCapacity,
    ::testing::Values(Capacity{"FitsExactly", 12, "1\n2\n3\n4\n", true},
                      Capacity{"FitsUntilAdjusted", 11, "1\n2\n3\n4\n", false},  // 8 bytes, 12 once adjusted
                      Capacity{"CountedInBytesNotCharacters", 11, "ä\nä\nä\n", false},  // 9 bytes, 12 adjusted
                      Capacity{"DenseBreaksFitExactly", 2000, kDense, true},
                      Capacity{"DenseBreaksOneByteOver", 1999, kDense, false}),
    [](const auto& info) { return std::string(info.param.what); });


// A failure whose message names no file leaves the rewrite with the file's path beside its message,
// of the kind it was; memory that ran out becomes a failure of the same sort, in the system's words.
// One whose message names the file already gets no second path.
TEST(RewriteFailure, NamesTheFileItStoppedAt) {
  using platform::file_calls::Call;
  using platform::file_calls::Outcome;
  // Any code: these failures' kinds tell them apart, not the system's code.
  constexpr int kAnyError = 5;
  const struct {
    const char* what;
    std::size_t capacity;
    std::function<Outcome(Call, std::string_view)> hook;
    std::function<bool(const platform::Exception&)> of_kind;
    std::function<platform::Failure(const std::string& path)> failure;
  } cases[] = {
      {"read", TStrings::kDefaultCapacity,
       [](Call call, std::string_view) { return Outcome{call == Call::kRead ? kAnyError : 0}; },
       [](const platform::Exception& e) { return dynamic_cast<const platform::EReadError*>(&e) != nullptr; },
       test::ReadFailure},
      {"write", TStrings::kDefaultCapacity,
       [](Call call, std::string_view) { return Outcome{call == Call::kWrite ? kAnyError : 0}; },
       [](const platform::Exception& e) { return dynamic_cast<const platform::EWriteError*>(&e) != nullptr; },
       test::WriteFailure},
      {"capacity", 3, [](Call, std::string_view) { return Outcome{}; },
       [](const platform::Exception& e) { return dynamic_cast<const platform::EInvalidOperation*>(&e) != nullptr; },
       test::CapacityFailure},
      {"memory", TStrings::kDefaultCapacity,
       [](Call call, std::string_view) {
         if (call == Call::kRead) throw std::bad_alloc();
         return Outcome{};
       },
       [](const platform::Exception& e) { return dynamic_cast<const platform::EOutOfMemory*>(&e) != nullptr; },
       test::OutOfMemoryFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.File("a.php", "one\ntwo\n");
    TStrings lines(c.capacity);
    try {
      const platform::file_calls::ScopedHook hook(c.hook);
      RewriteLineBreaks(tree.Path("a.php"), lines);
      ADD_FAILURE() << "no failure";
    } catch (const platform::Exception& e) {
      EXPECT_TRUE(c.of_kind(e)) << e.Message();
      EXPECT_EQ(e.Value(), c.failure(tree.Path("a.php")));
      EXPECT_EQ(e.PathBelow(), tree.Path("a.php"));
    }
    EXPECT_EQ(tree.Read("a.php"), "one\ntwo\n");
  }
  test::TempTree tree;
  TStrings lines;
  try {
    RewriteLineBreaks(tree.Path("gone.php"), lines);
    ADD_FAILURE() << "no failure";
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Value(), OpenFailure(tree.Path("gone.php"), kCodes.not_found));
    EXPECT_EQ(e.PathBelow(), "") << "the message names it: " << e.Message();
  }
}

}  // namespace
}  // namespace common_rewrite_test
