// Another program at work in the tree while the walk runs: it must never lead the walk out of the
// tree, and no change of its is lost. Each other program is a real second process.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "platform/system_error.h"
#include "platform/exceptions.h"
#include "platform/line_breaks.h"
#include "platform/folder.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/posix/held_calls.h"
#include "tests/support/posix/posix.h"

namespace posix_other_programs_test {
namespace {

// A text of about `size` bytes with LF breaks.
std::string BigText(std::size_t size) {
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) text += "a line of text that the walk is to rewrite\n";
  return text;
}

// Starts `body` in a second process and returns its id; `body`'s result is its exit code.
pid_t Start(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  return child;
}

int Finish(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// How a walk of a tree ended.
enum class WalkEnd { kDone, kInUse, kOtherFailure, kNotHeld };

std::ostream& operator<<(std::ostream& os, WalkEnd end) {
  static const char* const names[] = {"done", "stopped at the file in use", "another failure", "never held"};
  return os << names[static_cast<int>(end)];
}

// Walks `tree` in a child (as nobody, if asked), held right before its nth call of `calls` while
// `other` acts as another program would; the walk is expected to stop, if at all, at `in_use`.
WalkEnd WalkHeldAt(const test::TempTree& tree, const test::CallsToCount& calls, long nth,
                   const std::function<void()>& other, const std::string& in_use, bool as_nobody = false) {
  const test::HeldEnd end = test::RunHeldAt(
      [&] {
        if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(test::kNobody) != 0 || ::setuid(test::kNobody) != 0)) {
          return 90;
        }
        try {
          test::Walk(tree.Root());
        } catch (const platform::EFOpenError& e) {
          return e.Value() == test::InUseFailure(in_use, EAGAIN) ? 1 : 2;
        } catch (...) {
          return 2;
        }
        return 0;
      },
      calls, nth, [&] {
        other();
        return test::AtTheCall::kGoOn;
      });
  if (!end.held) return WalkEnd::kNotHeld;
  return end.exit_code <= 2 ? static_cast<WalkEnd>(end.exit_code) : WalkEnd::kOtherFailure;
}

// The first file the walk makes: the temporary for the first file it rewrites, made once that file
// is read and its new text ready, before the last look at it.
constexpr long kTheTemporary = 1;

TEST(AnotherProgram, AFolderSwappedForALinkAfterTheListingIsNotFollowed) {
  test::TempTree tree, elsewhere;
  tree.Folder("a");
  tree.File("a/first.php", "a\n");
  tree.Folder("z");
  tree.File("z/target.php", "inside\n");
  elsewhere.File("target.php", "outside\n");
  int tested = 0;
  test::Walk(tree.Root(), [&] {
    // While the walk is in a/, long after it listed the top folder: what a user's `mv; ln -s` does.
    if (++tested == 1) {
      const pid_t other = Start([&] {
        return ::rename(tree.Path("z").c_str(), tree.Path("z.moved").c_str()) == 0 &&
                       ::symlink(elsewhere.Root().c_str(), tree.Path("z").c_str()) == 0
                   ? 0
                   : 1;
      });
      EXPECT_EQ(Finish(other), 0);
    }
    return std::string("php");
  });
  EXPECT_EQ(elsewhere.Read("target.php"), "outside\n");
  EXPECT_EQ(tree.Read("a/first.php"), "a\r\n");
  EXPECT_EQ(tree.Read("z.moved/target.php"), "inside\n") << "moved away before the walk came to it";
}

// Deep down, the walk holds the descriptors of the innermost folders only; a folder further up is
// opened again as ".." of the one below it. Once that one has been moved elsewhere, its ".." is not
// the folder the walk left, and nothing there is touched; the walk cannot come back to the folders
// above, which are still in the tree, and says so rather than end as done without them.
TEST(AnotherProgram, AFolderMovedOutOfTheTreeBelowTheWalkLeadsItNowhereAndStopsIt) {
  test::TempTree tree, outside;
  outside.Folder("zz");
  outside.File("zz/wrong.php", "outside\n");
  const std::size_t depth = platform::FolderChain::kHeldFolders + 6;
  std::string folder, inside;
  for (std::size_t level = 1; level <= depth; ++level) {
    folder += "d/";
    tree.Folder(folder);
    if (level == depth - platform::FolderChain::kHeldFolders) {
      tree.Folder(folder + "zz");  // walked after d/, from a folder that gave its descriptor back
      inside = folder + "zz/inside.php";
      tree.File(inside, "inside\n");
    }
  }
  tree.File(folder + "deep.php", "deep\n");
  // The first folder below the outermost one that holds no descriptor any more.
  std::string first_held;
  for (std::size_t level = 0; level <= depth - platform::FolderChain::kHeldFolders; ++level) first_held += "d/";
  int tested = 0;
  EXPECT_THROW(test::Walk(tree.Root(), [&] {
                 // The walk tests deep.php first, from the innermost folders.
                 if (++tested == 1) {
                   const pid_t other = Start([&] {
                     return ::rename(tree.Path(first_held).c_str(), outside.Path("moved").c_str()) == 0 ? 0 : 1;
                   });
                   EXPECT_EQ(Finish(other), 0);
                 }
                 return std::string("php");
               }),
               platform::EFOpenError);
  EXPECT_EQ(tested, 1) << "no file above the moved folder is reached";
  std::string below_moved;
  for (std::size_t level = 1; level < platform::FolderChain::kHeldFolders; ++level) below_moved += "d/";
  EXPECT_EQ(outside.Read("moved/" + below_moved + "deep.php"), "deep\r\n") << "the walk was below the move";
  EXPECT_EQ(outside.Read("zz/wrong.php"), "outside\n");
  EXPECT_EQ(tree.Read(inside), "inside\n");
}

// A second process that holds a file open, opened with `flags`, until it goes out of scope.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, int flags) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    holder_ = Start([&] {
      const int fd = ::open(path.c_str(), flags);
      ::write(ready[1], "x", 1);
      ::pause();
      return fd >= 0 ? 0 : 1;
    });
    char byte;
    ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() {
    if (holder_ <= 0) return;
    ::kill(holder_, SIGTERM);
    Finish(holder_);
  }

 private:
  pid_t holder_ = -1;
};

// Walks, expecting the walk to stop at `path` as a file in use.
void ExpectWalkStopsAtAFileInUse(const test::TempTree& tree, const std::string& path) {
  try {
    test::Walk(tree.Root());
    ADD_FAILURE() << "no failure";
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Value(), test::InUseFailure(path, EAGAIN));
  }
}

TEST(AnotherProgram, AFileOpenForWritingStopsTheWalkAndIsLeftToIt) {
  test::TempTree tree;
  tree.File("a.php", "a\n");
  {
    const HeldOpen writer(tree.Path("a.php"), O_WRONLY | O_APPEND);
    ExpectWalkStopsAtAFileInUse(tree, tree.Path("a.php"));
  }
  EXPECT_EQ(tree.Read("a.php"), "a\n");
}

TEST(AnotherProgram, ALineALoggerAppendsDuringTheRewriteIsKept) {
  test::TempTree tree;
  const std::string text = BigText(std::size_t{1} << 20);
  tree.File("log.php", text);
  const struct stat file = test::Lstat(tree.Path("log.php"));
  // A program that logs as most do: open, append a line, close; it opens the file while the walk,
  // held as it makes its temporary, has read it under its lease. Its open waits until the walk lets
  // go, which the walk does once it sees the lease broken.
  // While the walk is held its lease stands, so the logger's open can only return first where it
  // met none.
  std::optional<test::AppendingWriter> logger;
  const WalkEnd end = WalkHeldAt(tree, test::FileChanges(), kTheTemporary, [&] {
    EXPECT_TRUE(logger.emplace(tree.Path("log.php")).WaitsInLease(file))
        << "the logger's open never reached the walk's lease";
  }, tree.Path("log.php"));
  logger.reset();
  EXPECT_EQ(end, WalkEnd::kInUse);
  EXPECT_TRUE(tree.Read("log.php") == text + "logged\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"log.php"});
}

// What another program does to the file or its name while the walk has it.
struct Change {
  const char* what;
  std::function<int(const test::TempTree&)> make;
  std::function<void(const test::TempTree&)> expect;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.what; }

class ChangeDuringTheRewrite : public ::testing::TestWithParam<Change> {};

TEST_P(ChangeDuringTheRewrite, StopsTheWalkAndKeepsTheOtherProgramsChange) {
  test::TempTree tree;
  tree.File("big.php", "a line of text that the walk is to rewrite\n");
  // The other program acts once the walk has read the file and made its new text, held as it makes
  // the temporary: after the walk took its lease and its first look, before its last one. A change
  // before the first look is what the walk sees of the file, and nothing to stop for.
  EXPECT_EQ(WalkHeldAt(tree, test::FileChanges(), kTheTemporary, [&] { EXPECT_EQ(GetParam().make(tree), 0); },
                       tree.Path("big.php")),
            WalkEnd::kInUse);
  GetParam().expect(tree);
  for (const std::string& name : test::FolderNames(tree.Root())) EXPECT_FALSE(name.starts_with(".tavrolin-")) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeDuringTheRewrite,
    ::testing::Values(
        Change{"AnEditorSavesThroughARename",
               [](const auto& tree) {
                 test::WriteFile(tree.Path("editor.tmp"), "the editor's text\n");
                 return ::rename(tree.Path("editor.tmp").c_str(), tree.Path("big.php").c_str()) == 0 ? 0 : 1;
               },
               [](const auto& tree) { EXPECT_EQ(tree.Read("big.php"), "the editor's text\n"); }},
        Change{"TheNameBecomesALink",
               [](const auto& tree) {
                 tree.File("other.txt", "other\n");
                 return ::rename(tree.Path("big.php").c_str(), tree.Path("big.moved").c_str()) == 0 &&
                                ::symlink(tree.Path("other.txt").c_str(), tree.Path("big.php").c_str()) == 0
                            ? 0
                            : 1;
               },
               [](const auto& tree) {
                 EXPECT_TRUE(S_ISLNK(test::Lstat(tree.Path("big.php")).st_mode));
                 EXPECT_EQ(tree.Read("other.txt"), "other\n");
               }},
        // What no lease sees: a rename over the file would give it back its old mode or split it.
        Change{"TheModeIsNarrowed",
               [](const auto& tree) { return ::chmod(tree.Path("big.php").c_str(), 0600); },
               [](const auto& tree) { EXPECT_EQ(test::Lstat(tree.Path("big.php")).st_mode & 07777, 0600u); }},
        Change{"ASecondNameIsMade",
               [](const auto& tree) { return ::link(tree.Path("big.php").c_str(), tree.Path("second.txt").c_str()); },
               [](const auto& tree) {
                 EXPECT_EQ(test::Lstat(tree.Path("big.php")).st_ino, test::Lstat(tree.Path("second.txt")).st_ino);
               }}),
    [](const auto& info) { return std::string(info.param.what); });

// A file written in place is opened by nobody else while it is half-written: one that another
// program holds open, even for reading, is left to it.
TEST(AnotherProgram, AHardLinkedFileOpenInAnotherProgramIsLeftToIt) {
  test::TempTree tree;
  tree.File("a.php", "a\n");
  ASSERT_EQ(::link(tree.Path("a.php").c_str(), tree.Path("b.txt").c_str()), 0);
  {
    const HeldOpen reader(tree.Path("b.txt"), O_RDONLY);
    ExpectWalkStopsAtAFileInUse(tree, tree.Path("a.php"));
  }
  EXPECT_EQ(tree.Read("a.php"), "a\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), (std::vector<std::string>{"a.php", "b.txt"}));
}

// Another user's file, which this user cannot give a new file's owner, is written in place, and gives
// no lease: the last look at the file before the copy sees an append all the same, and an append
// once the copy is done comes after the new text. (One that comes between the last look and the
// copy's end is lost, the limit docs/safety.md names, and no look can see it.)
struct Append {
  const char* when;
  test::CallsToCount calls;  // the walk is held at the nth of these
  long nth;
  WalkEnd end;
  bool rewritten;  // the file holds the new text, with the line after it; else the old one and the line
};

void PrintTo(const Append& a, std::ostream* os) { *os << a.when; }

class AppendToAFileThatGivesNoLease : public ::testing::TestWithParam<Append> {};

TEST_P(AppendToAFileThatGivesNoLease, IsKept) {
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
  const std::string text = BigText(std::size_t{1} << 20);
  tree.File("big.php", text);
  ASSERT_EQ(::chmod(tree.Path("big.php").c_str(), 0666), 0);
  const auto append = [&] {
    const platform::UniqueFd fd(::open(tree.Path("big.php").c_str(), O_WRONLY | O_APPEND));
    EXPECT_TRUE(fd.Valid() && ::write(fd.Get(), "appended\n", 9) == 9);
  };
  EXPECT_EQ(WalkHeldAt(tree, GetParam().calls, GetParam().nth, append, tree.Path("big.php"), true), GetParam().end);
  const std::string after = tree.Read("big.php");
  EXPECT_TRUE(after == (GetParam().rewritten ? platform::AdjustLineBreaks(text) : text) + "appended\n")
      << "the file ends in " << ::testing::PrintToString(after.substr(after.size() - 20));
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"big.php"});
}

INSTANTIATE_TEST_SUITE_P(
    Appends, AppendToAFileThatGivesNoLease,
    ::testing::Values(
        // The walk has read the file and makes a temporary, which it drops for the write in place.
        Append{"AfterTheRead", test::FileChanges(), kTheTemporary, WalkEnd::kInUse, false},
        // The copy is done, and the record is to go: the first file removed, since the temporary,
        // dropped before it had a name, needs no removal.
        Append{"AfterTheCopy", {{SYS_unlinkat}}, 1, WalkEnd::kDone, true}),
    [](const auto& info) { return std::string(info.param.when); });

}  // namespace
}  // namespace posix_other_programs_test
