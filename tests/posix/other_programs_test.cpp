// Another program at work in the tree while the walk runs: it must never lead the walk out of the
// tree, and no change of its is lost. Each other program is a real second process.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "platform/line_breaks.h"
#include "platform/folder.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/posix/posix.h"

namespace {

constexpr char kInUse[] = "Resource temporarily unavailable";

// A text of about `size` bytes with LF breaks, so that its rewrite takes a while.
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

// A watch for what the walk does to one file: its open, or its first read. It is set before the other
// program starts, which inherits it: a watch the other program set itself could come after the walk's
// open on a busy machine, and would then wake only when the file went away, long after the walk had
// looked at it for the last time.
class FileWatch {
 public:
  FileWatch(const std::string& path, std::uint32_t event) : events_(::inotify_init1(IN_CLOEXEC)), event_(event) {
    if (events_.Valid() && ::inotify_add_watch(events_.Get(), path.c_str(), event) < 0) events_.Reset();
  }

  // Blocks until the event comes; false if the watch could not be set or the file went first.
  bool Await() const {
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = events_.Valid() ? ::read(events_.Get(), buffer, sizeof buffer) : -1;
    return n >= ssize_t(sizeof(inotify_event)) && (reinterpret_cast<const inotify_event*>(buffer)->mask & event_);
  }

 private:
  platform::UniqueFd events_;
  std::uint32_t event_;
};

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
// the folder the walk left, and nothing there is touched.
TEST(AnotherProgram, AFolderMovedOutOfTheTreeBelowTheWalkLeadsItNowhere) {
  test::TempTree tree, outside;
  outside.Folder("zz");
  outside.File("zz/wrong.php", "outside\n");
  const std::size_t depth = platform::FolderChain::kHeldFolders + 6;
  std::string folder;
  for (std::size_t level = 1; level <= depth; ++level) {
    folder += "d/";
    tree.Folder(folder);
    if (level == depth - platform::FolderChain::kHeldFolders) {
      tree.Folder(folder + "zz");  // walked after d/, from a folder that gave its descriptor back
      tree.File(folder + "zz/inside.php", "inside\n");
    }
  }
  tree.File(folder + "deep.php", "deep\n");
  // The first folder below the outermost one that holds no descriptor any more.
  const std::string moved = tree.Path(std::string(2 * (depth - platform::FolderChain::kHeldFolders + 1), 'x'));
  std::string first_held;
  for (std::size_t level = 0; level <= depth - platform::FolderChain::kHeldFolders; ++level) first_held += "d/";
  test::Walk(tree.Root(), [&] {
    const pid_t other = Start([&] {
      return ::rename(tree.Path(first_held).c_str(), outside.Path("moved").c_str()) == 0 ? 0 : 1;
    });
    EXPECT_EQ(Finish(other), 0);
    return std::string("php");
  });
  (void)moved;
  EXPECT_EQ(outside.Read("zz/wrong.php"), "outside\n");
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
    EXPECT_EQ(e.Message(), test::OpenMessage(path, kInUse));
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

TEST(AnotherProgram, EveryLineAWriterAppendsDuringTheRewriteIsKept) {
  test::TempTree tree;
  const std::string text = BigText(std::size_t{100} << 20);
  tree.File("log.php", text);
  int report[2], started[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(started), 0);
  // A program that logs as most do: open, append a line, close, every 2 ms, until told to stop.
  const pid_t writer = Start([&] {
    static volatile sig_atomic_t stop = 0;
    ::signal(SIGTERM, [](int) { stop = 1; });
    unsigned lines = 0;
    while (stop == 0) {
      const int fd = ::open(tree.Path("log.php").c_str(), O_WRONLY | O_APPEND);
      if (fd >= 0 && ::write(fd, "logged\n", 7) == 7 && ++lines == 1) ::write(started[1], "s", 1);
      if (fd >= 0) ::close(fd);
      ::usleep(2000);
    }
    return ::write(report[1], &lines, sizeof lines) == sizeof lines ? 0 : 1;
  });
  // The walk starts only once the program logs, however long a busy machine takes to start it.
  char first_line;
  ASSERT_EQ(::read(started[0], &first_line, 1), 1);
  ::close(started[0]);
  ::close(started[1]);
  EXPECT_THROW(test::Walk(tree.Root()), platform::EFOpenError);
  ::usleep(20000);
  ::kill(writer, SIGTERM);
  ASSERT_EQ(Finish(writer), 0);
  unsigned lines = 0;
  ASSERT_EQ(::read(report[0], &lines, sizeof lines), ssize_t(sizeof lines));
  ::close(report[0]);
  ::close(report[1]);

  const std::string now = tree.Read("log.php");
  ASSERT_GT(lines, 0u);
  EXPECT_EQ(now.size(), text.size() + 7 * lines) << "lines written: " << lines;
  EXPECT_TRUE(now.starts_with(text));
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
  tree.File("big.php", BigText(std::size_t{100} << 20));
  // The other program acts once the walk has read the file, while it adjusts and writes 100 MB: after
  // the walk took its lease and its first look at the file, long before it can be done. A change
  // between the open and that look is what the walk sees of the file, and nothing to stop for.
  const FileWatch read(tree.Path("big.php"), IN_ACCESS);
  const pid_t other = Start([&] { return read.Await() ? GetParam().make(tree) : 3; });
  ExpectWalkStopsAtAFileInUse(tree, tree.Path("big.php"));
  EXPECT_EQ(Finish(other), 0);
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

// Another user's file gives no lease: the last look at the file before it is replaced, and the look
// at what the swap took out, see the change all the same. A program slow to start its append may
// come only after the swap: then it appends to the new file, and the walk has nothing to stop for.
// One that opened the file before the swap and writes only after the last look writes to the file
// the swap took out: that append is lost, the limit the README names, and no look can see it.
TEST(AnotherProgram, AnAppendToAFileThatGivesNoLeaseIsKept) {
  test::TempTree tree;
  ASSERT_EQ(::chmod(tree.Root().c_str(), 0777), 0);
  const std::string text = BigText(std::size_t{128} << 20);
  tree.File("big.php", text);
  ASSERT_EQ(::chmod(tree.Path("big.php").c_str(), 0666), 0);
  // When the other program wrote, on the clock that every process shares.
  const auto now = [] {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
  };
  void* shared = ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* written_ms = static_cast<std::int64_t*>(shared);
  const FileWatch opened(tree.Path("big.php"), IN_OPEN);
  const pid_t other = Start([&] {
    if (!opened.Await()) return 3;
    const int fd = ::open(tree.Path("big.php").c_str(), O_WRONLY | O_APPEND);
    const bool appended = fd >= 0 && ::write(fd, "appended\n", 9) == 9;
    *written_ms = now();
    ::close(fd);
    return appended ? 0 : 1;
  });
  const int code = test::AsNobody([&] {
    try {
      test::Walk(tree.Root());
    } catch (const platform::EFOpenError& e) {
      return e.Message() == test::OpenMessage(tree.Path("big.php"), kInUse) ? 0 : 2;
    }
    return 1;
  });
  const std::int64_t walk_ended_ms = now();
  EXPECT_EQ(Finish(other), 0);
  const std::int64_t append_ms = *written_ms;
  ::munmap(shared, sizeof(std::int64_t));
  const std::string after = tree.Read("big.php");
  if (code == 1) {
    // A write that ended well before the walk did came before its last look.
    if (after == platform::AdjustLineBreaks(text) && append_ms > walk_ended_ms - 100) {
      GTEST_SKIP() << "the append came " << walk_ended_ms - append_ms << " ms before the walk ended, after its last look";
    }
    // Appended while the walk read, the line is read and rewritten with the rest; after the read, it
    // comes after the new text as it was written.
    EXPECT_TRUE(after == platform::AdjustLineBreaks(text + "appended\n") ||
                after == platform::AdjustLineBreaks(text) + "appended\n")
        << "the append was lost, " << walk_ended_ms - append_ms << " ms before the walk ended; the file ends in "
        << ::testing::PrintToString(after.substr(after.size() - 20));
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(after == text + "appended\n");
  }
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"big.php"});
}

}  // namespace
