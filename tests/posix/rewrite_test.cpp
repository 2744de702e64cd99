// Rewriting one file on POSIX: a new file each time, the failures of links, pipes and reads, what of
// the file besides its bytes survives the rewrite, and a write past the file-size limit.
#include "files/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include <functional>

#include "platform/system_error.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/file_replace.h"
#include "tests/support/posix/posix.h"

namespace posix_rewrite_test {
namespace {

using files::RewriteLineBreaks;
using platform::TStrings;
using namespace std::string_literals;

// Each text is already adjusted or has no break to adjust, so the bytes come out the same; the
// changed inode and the single replace event still show a new file was put in its place.
TEST(Rewrite, WritesTheFileEvenWhenNothingChanges) {
  for (const std::string& content : {"a\r\nb\r\n"s, ""s, "no break"s}) {
    test::TempTree tree;
    tree.File("a.php", content);
    // The inode is taken before the rewrite: a different one after it means the name now points at
    // a new file, not the old one written in place.
    const ino_t before = test::Lstat(tree.Path("a.php")).st_ino;
    test::FsEvents events;
    events.Watch(tree.Root());
    TStrings lines;
    RewriteLineBreaks(tree.Path("a.php"), lines);
    EXPECT_EQ(tree.Read("a.php"), content);
    EXPECT_EQ(events.Replaced(), std::vector<std::string>{tree.Path("a.php")}) << content;
    EXPECT_NE(test::Lstat(tree.Path("a.php")).st_ino, before);
  }
}

// Each failure of an entry that only POSIX has, or a mode that only POSIX gives: its kind, path and
// code, the file (if any) as it was and no temporary left.
struct Refusal {
  const char* what;
  // Builds the entry inside the tree and returns the path handed to RewriteLineBreaks.
  std::function<std::string(const test::TempTree&)> arrange;  // returns the path to rewrite
  // Builds the expected failure value from that path, so kind, path and code are compared at once.
  std::function<platform::Failure(const std::string& path)> failure;
};

// Lets gtest print a parameter by its `what` rather than its bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class RewriteRefusalOfAnEntry : public ::testing::TestWithParam<Refusal> {};

using test::CreateFailure;
using test::OpenFailure;

TEST_P(RewriteRefusalOfAnEntry, RaisesItsMessageAndChangesNothing) {
  test::TempTree tree;
  tree.File("outside.txt", "target\n");
  // Everything checked afterwards is taken after `arrange`, so the entry it made counts as part of
  // "as it was".
  const std::string path = GetParam().arrange(tree);
  const std::vector<std::string> names_before = test::FolderNames(tree.Root());
  const std::string outside_before = tree.Read("outside.txt");
  std::string content_before;
  struct stat st;
  // Only a regular file has content to compare; for the link, lstat reports the link itself, so
  // `content_before` stays empty and its target is checked through outside.txt instead.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) content_before = test::ReadFile(path);

  TStrings lines;
  lines.SetText("earlier");
  try {
    RewriteLineBreaks(path, lines);
    FAIL() << "no failure";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Value(), GetParam().failure(path));
  }
  EXPECT_EQ(test::FolderNames(tree.Root()), names_before);
  EXPECT_EQ(tree.Read("outside.txt"), outside_before);
  // An empty `content_before` means either no regular file or an empty one; both skip the content
  // check.
  if (!content_before.empty()) {
    EXPECT_EQ(test::ReadFile(path), content_before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RewriteRefusalOfAnEntry,
    ::testing::Values(
        Refusal{"LinkToFile",
                [](auto& t) {
                  ::symlink(t.Path("outside.txt").c_str(), t.Path("link.php").c_str());
                  // The link is expected to fail at its open with ELOOP, leaving outside.txt, its
                  // target, untouched.
                  return t.Path("link.php");
                },
                [](auto& p) { return OpenFailure(p, ELOOP); }},
        // Readable by its owner alone, and written in place.
        Refusal{"OwnerReadOnlyHardLinked",
                [](auto& t) {
                  t.File("ro.php", "a\nb\n");
                  ::chmod(t.Path("ro.php").c_str(), 0400);
                  ::link(t.Path("ro.php").c_str(), t.Path("ro2.php").c_str());
                  // Two names for one file, mode 0400: the expected failure is at create, with
                  // EACCES.
                  return t.Path("ro.php");
                },
                [](auto& p) { return CreateFailure(p, EACCES); }}),
    [](const auto& info) { return std::string(info.param.what); });

// A pipe has no end to read to, and opening one may block or take another program's reader's place:
// it is passed over unopened, as the listing passes it over.
TEST(RewritePipe, IsPassedOverUnopened) {
  test::TempTree tree;
  ASSERT_EQ(::mkfifo(tree.Path("pipe.php").c_str(), 0644), 0);
  TStrings lines;
  lines.SetText("earlier");
  std::atomic<bool> opened = false;
  {
    // The hook sees every file call; an open naming the pipe would set `opened`, which must stay
    // false.
    const platform::file_calls::ScopedHook hook([&](platform::file_calls::Call call, std::string_view name) {
      if (call == platform::file_calls::Call::kOpen && name == "pipe.php") opened = true;
      return platform::file_calls::Outcome{};
    });
    // Returns false for the pipe: nothing rewritten and no exception.
    EXPECT_FALSE(RewriteLineBreaks(tree.Path("pipe.php"), lines));
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(lines.Text(), "earlier");
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"pipe.php"});
}

TEST(RewriteRead, AReadThatFailsPartWayWritesNothing) {
  // A regular file whose first read fails, as one on a failing disk does. (A file of the kernel's,
  // such as this process's memory, is never opened at all.)
  test::TempTree tree;
  tree.File("a.php", "a\nb\n");
  TStrings lines;
  lines.SetText("earlier");
  {
    // Every read fails with EIO; any other call goes through untouched.
    const platform::file_calls::ScopedHook hook([](platform::file_calls::Call call, std::string_view) {
      return platform::file_calls::Outcome{call == platform::file_calls::Call::kRead ? EIO : 0};
    });
    try {
      RewriteLineBreaks(tree.Path("a.php"), lines);
      ADD_FAILURE() << "no failure";
    } catch (const platform::EReadError& e) {
      EXPECT_EQ(e.Value(), test::ReadFailure(tree.Path("a.php")));
    }
  }
  // The field still holds what it held before, so a failed read leaves no partial text in it.
  EXPECT_EQ(lines.Text(), "earlier");
  EXPECT_EQ(tree.Read("a.php"), "a\nb\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"a.php"});
}

TEST(RewriteCapacity, AFileLargerThanTheFieldIsRefusedBeforeItIsRead) {
  test::TempTree tree;
  const std::string path = tree.Path("huge.php");
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // One byte past the field's capacity is the smallest size that must be refused.
    ASSERT_EQ(::ftruncate(fd, off_t{TStrings::kDefaultCapacity} + 1), 0);  // sparse: costs no disk
    ::close(fd);
  }
  test::FsEvents events;
  events.Watch(tree.Root());
  TStrings lines;
  EXPECT_THROW(RewriteLineBreaks(path, lines), platform::EInvalidOperation);
  EXPECT_EQ(test::Lstat(path).st_size, off_t{TStrings::kDefaultCapacity} + 1);
  // The only event is the open: the size alone decided the refusal, before any read.
  EXPECT_EQ(events.Take(), std::vector<std::string>{"open " + path}) << "not a byte read";
}

struct Identity {
  const char* what;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  // When set, the folder is given group 8765 and the set-group-ID bit, so a file newly made in it
  // would take that group rather than the file's own.
  bool folder_sets_group;
};

void PrintTo(const Identity& i, std::ostream* os) { *os << i.what; }

class RewriteIdentityKept : public ::testing::TestWithParam<Identity> {};

TEST_P(RewriteIdentityKept, ModeOwnerAndGroupSurviveTheRewrite) {
  // chown to uid 4321 and gid 8765 needs root; without it the case cannot be set up.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  const Identity& want = GetParam();
  test::TempTree tree;
  tree.Folder("f");
  if (want.folder_sets_group) {
    ASSERT_EQ(::chown(tree.Path("f").c_str(), 0, 8765), 0);
    ASSERT_EQ(::chmod(tree.Path("f").c_str(), 02775), 0);
  }
  tree.File("f/a.php", "x\n");
  ASSERT_EQ(::chown(tree.Path("f/a.php").c_str(), want.uid, want.gid), 0);
  ASSERT_EQ(::chmod(tree.Path("f/a.php").c_str(), want.mode), 0);
  // With umask 022 a freshly made file loses group and other write bits, so the 0666 case shows
  // the mode is carried over, not left to the umask; the old umask is put back after.
  const mode_t old_umask = ::umask(022);
  TStrings lines;
  RewriteLineBreaks(tree.Path("f/a.php"), lines);
  ::umask(old_umask);
  const struct stat st = test::Lstat(tree.Path("f/a.php"));
  EXPECT_EQ(st.st_uid, want.uid);
  EXPECT_EQ(st.st_gid, want.gid);
  // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(st.st_mode & 07777, want.mode);
  EXPECT_EQ(tree.Read("f/a.php"), "x\r\n");
}

// The last case checks that the rewritten file keeps gid 0 although its folder would hand out
// 8765.
INSTANTIATE_TEST_SUITE_P(
    Files, RewriteIdentityKept,
    ::testing::Values(Identity{"Ours", 0644, 0, 0, false}, Identity{"BitsTheUmaskWouldTake", 0666, 0, 0, false},
                      Identity{"SpecialBitsAndAnotherOwner", 02741, 4321, 8765, false},
                      Identity{"OursInAFolderThatHandsOutItsGroup", 0640, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RewriteFullDisk, AFileThatDoesNotFitStaysAsItWas) {
  // Unlinked, the new text goes through a temporary; hard linked, it is written in place: both
  // paths must fail the same way.
  for (const bool hard_linked : {false, true}) {
    test::TempTree tree;
    std::string content;
    for (int i = 0; i < 100; ++i) content += "line\n";  // 500 bytes, 600 once adjusted
    tree.File("a.php", content);
    if (hard_linked) {
      ASSERT_EQ(::link(tree.Path("a.php").c_str(), tree.Path("same.php").c_str()), 0);
    }
    const std::vector<std::string> names = test::FolderNames(tree.Root());

    // Exit codes: 0 for the expected write failure, 2 for a write failure with another value, 3
    // for any other exception, 1 for none.
    const int code = test::InChild([&] {
      TStrings lines;
      try {
        RewriteLineBreaks(tree.Path("a.php"), lines);
      } catch (const platform::EWriteError& e) {
        return e.Value() == test::WriteFailure(tree.Path("a.php")) ? 0 : 2;
      } catch (...) {
        return 3;
      }
      return 1;
    }, 550);
    EXPECT_EQ(code, 0) << (hard_linked ? "in place" : "through a temporary file");
    // Checked in the parent after the child exits: the old text and the folder's names are both
    // unchanged.
    EXPECT_EQ(tree.Read("a.php"), content);
    EXPECT_EQ(test::FolderNames(tree.Root()), names);
  }
}

}  // namespace
}  // namespace posix_rewrite_test
