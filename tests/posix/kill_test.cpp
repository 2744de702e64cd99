// A walk killed at any moment: the kill lands at exactly the nth change the walk makes to the file
// system, held right before that call, so a slow or crowded machine moves nothing.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "platform/exceptions.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/posix/held_calls.h"
#include "tests/support/posix/posix.h"

namespace posix_kill_test {
namespace {

constexpr char kOld[] = "first\nsecond\nthird\n";
constexpr char kNew[] = "first\r\nsecond\r\nthird\r\n";

struct WalkEnd {
  long changes = 0;      // counted up to the kill, or all of them in a walk that was not killed
  bool killed = false;   // at the nth change, before it was made
  int exit_code = 0;     // of a walk that ended by itself
};

// Walks `root` (with `ending`) in a child and kills it right before the nth of the calls `calls`
// counts (never, for 0).
WalkEnd WalkKilledAt(const std::string& root, const test::CallsToCount& calls, long nth,
                     const std::string& ending = "php") {
  const test::HeldEnd end = test::RunHeldAt(
      [&] {
        try {
          test::Walk(root, ending);
        } catch (...) {
          return 1;
        }
        return 0;
      },
      calls, nth, [] { return test::AtTheCall::kKill; });
  return {end.counted, end.held && end.exit_code == 100 + SIGKILL, end.held ? 0 : end.exit_code};
}

// The calls that change the file `file` names: its room reserved, its bytes written, its length cut.
test::CallsToCount WritesTo(const std::function<platform::FileId()>& file) {
  return {{SYS_write, SYS_pwrite64, SYS_fallocate, SYS_ftruncate},
          [file](const test::Call& call) { return test::IdOfDescriptor(call, 0) == file(); }};
}

std::string Name(int i) { return "f" + std::to_string(i) + ".php"; }

// Kills a walk of `root` `kills` times, each at a change drawn at random from `seed` among the
// `changes` that a whole walk from the old text makes, and hands each kill's number and moment to
// `check`, which looks at the tree. Counts in `killed_midway` the walks killed before they ended by
// themselves: a walk of a tree that earlier kills left half done makes fewer changes, so a moment
// drawn may lie beyond its end. Tree, walk and draws are the same in every run, and so is the count.
void KillAtRandomMoments(const std::string& root, const test::CallsToCount& calls, long changes, unsigned seed,
                         int kills, const std::function<void(int kill, long nth)>& check, int& killed_midway) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> moment(1, changes);
  killed_midway = 0;
  for (int kill = 0; kill < kills; ++kill) {
    const long nth = moment(rng);
    const WalkEnd end = WalkKilledAt(root, calls, nth);
    ASSERT_EQ(end.exit_code, 0) << "kill " << kill;
    killed_midway += end.killed ? 1 : 0;
    check(kill, nth);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

int Temporaries(const std::string& folder) {
  int temps = 0;
  for (const std::string& name : test::FolderNames(folder)) temps += name.starts_with(".tavrolin-") ? 1 : 0;
  return temps;
}

TEST(KilledMidway, EveryFileHoldsItsOldOrItsNewBytesAndASecondWalkFinishes) {
  constexpr int kFiles = 5000;
  constexpr int kKills = 20;
  test::TempTree tree;
  const auto write_old = [&] {
    for (int i = 0; i < kFiles; ++i) tree.File(Name(i), kOld);
  };
  write_old();

  // Every change a walk makes: for each file its temporary made and written, the swap into place,
  // the old file's removal.
  const test::CallsToCount changes = test::FileChanges();
  const WalkEnd whole = WalkKilledAt(tree.Root(), changes, 0);
  ASSERT_EQ(whole.exit_code, 0);
  ASSERT_GE(whole.changes, 3 * kFiles);
  write_old();

  int killed_midway = 0;
  int temps_before = 0;
  KillAtRandomMoments(tree.Root(), changes, whole.changes, 4242, kKills, [&](int kill, long nth) {
    int old_files = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string bytes = tree.Read(Name(i));
      ASSERT_TRUE(bytes == kOld || bytes == kNew) << Name(i) << " after kill " << kill << " at event " << nth;
      old_files += bytes == kOld ? 1 : 0;
    }
    const int temps = Temporaries(tree.Root());
    EXPECT_LE(temps, temps_before + 1) << "kill " << kill << " at event " << nth;
    temps_before = temps;
    // Start from the old text again once all is done, so that the next kill meets a half-done tree.
    if (old_files == 0) write_old();
  }, killed_midway);
  if (HasFatalFailure()) return;
  EXPECT_GE(killed_midway, kKills / 2) << "most kills should land while the walk runs";

  test::Walk(tree.Root());
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(tree.Read(Name(i)), kNew) << Name(i);
}

// Source-like text of about `size` bytes with LF breaks, and the same with CR LF: a MiB of lines,
// repeated, since building it line by line is slow in a sanitized build.
std::pair<std::string, std::string> BigTexts(std::size_t size) {
  std::string lf_piece, crlf_piece;
  for (unsigned line = 0; lf_piece.size() < (std::size_t{1} << 20); ++line) {
    const std::string text(20 + line % 41, static_cast<char>('a' + line % 26));
    lf_piece += text + "\n";
    crlf_piece += text + "\r\n";
  }
  std::string lf, crlf;
  lf.reserve(size + lf_piece.size());
  crlf.reserve(size + crlf_piece.size() * 2);
  while (lf.size() < size) {
    lf += lf_piece;
    crlf += crlf_piece;
  }
  return {lf, crlf};
}

// Writes `bytes` into the file at `path` itself, so that all its names keep seeing it.
void Overwrite(const std::string& path, const std::string& bytes) {
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC));
  ASSERT_TRUE(fd.Valid()) << path;
  ASSERT_EQ(::write(fd.Get(), bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
}

std::string RecordFor(const test::TempTree& tree, const std::string& name) {
  return ".tavrolin-redo-" + std::to_string(test::Lstat(tree.Path(name)).st_ino);
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Files with a second name elsewhere are written in place, through a record of their new text.
TEST(KilledMidway, AHardLinkedFileIsOldNewOrHasItsRecordAndTheNextWalkFinishesIt) {
  constexpr int kKills = 20;
  const auto [old_text, new_text] = BigTexts(std::size_t{6} << 20);
  test::TempTree tree;
  tree.Folder("links");
  const std::vector<std::string> names = {"big0.php", "big1.php"};
  std::vector<ino_t> inodes;
  for (const std::string& name : names) {
    tree.File(name, old_text);
    ASSERT_EQ(::link(tree.Path(name).c_str(), tree.Path("links/" + name + ".txt").c_str()), 0);
    inodes.push_back(test::Lstat(tree.Path(name)).st_ino);
  }
  const auto write_old = [&] {
    for (const std::string& name : names) Overwrite(tree.Path(name), old_text);
  };
  const test::CallsToCount changes = test::FileChanges();
  const WalkEnd whole = WalkKilledAt(tree.Root(), changes, 0);
  ASSERT_EQ(whole.exit_code, 0);
  ASSERT_GT(whole.changes, 10);
  write_old();

  int killed_midway = 0;
  KillAtRandomMoments(tree.Root(), changes, whole.changes, 1909, kKills, [&](int kill, long nth) {
    bool all_new = true;
    for (const std::string& name : names) {
      const std::string bytes = tree.Read(name);
      const bool has_record = Exists(tree.Path(RecordFor(tree, name)));
      ASSERT_TRUE(bytes == old_text || bytes == new_text || has_record)
          << name << " after kill " << kill << " at event " << nth << ": neither old nor new, and no record";
      all_new &= bytes == new_text && !has_record;
    }
    if (all_new) write_old();
  }, killed_midway);
  if (HasFatalFailure()) return;
  EXPECT_GE(killed_midway, kKills / 2) << "most kills should land while the files are written";

  test::Walk(tree.Root());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(test::Lstat(tree.Path(names[i])).st_ino, inodes[i]) << names[i];
    EXPECT_TRUE(tree.Read(names[i]) == new_text) << names[i];
    EXPECT_TRUE(tree.Read("links/" + names[i] + ".txt") == new_text) << names[i];
  }
  EXPECT_EQ(test::FolderNames(tree.Root()), (std::vector<std::string>{"big0.php", "big1.php", "links"}));
}

// A record left by a kill in the middle of a hard-linked file's copy, and what became of its file
// before the next walk: the walk finishes the file only if it is the one the record was made for,
// as the kill left it.
class LeftRecord : public ::testing::Test {
 protected:
  // The file's first change is its room being reserved, before the record is made; each later one
  // writes a chunk of the copy: the third, its second chunk, after the first is in place.
  static constexpr long kSecondChunk = 3;

  void SetUp() override {
    std::tie(old_text_, new_text_) = BigTexts(std::size_t{6} << 20);
    tree_.Folder("keep");
    tree_.File("a.php", old_text_);
    ASSERT_EQ(::link(tree_.Path("a.php").c_str(), tree_.Path("keep/a.txt").c_str()), 0);
    record_ = RecordFor(tree_, "a.php");
    const std::string file = tree_.Path("a.php");
    ASSERT_TRUE(WalkKilledAt(tree_.Root(), WritesTo([file] { return test::IdOf(file); }), kSecondChunk).killed);
    ASSERT_TRUE(Exists(tree_.Path(record_)));
    left_ = tree_.Read("a.php");
    ASSERT_TRUE(left_ != old_text_ && left_ != new_text_) << "the copy was half way";
  }

  // Walks with an ending that the record's own name ends in, and that nothing else in the tree does.
  void WalkChoosingTheRecord() { test::Walk(tree_.Root(), record_.substr(record_.size() - 3)); }

  test::TempTree tree_;
  std::string old_text_, new_text_, record_, left_;
};

TEST(KilledMidway, ARecordCutShortWhileItIsWrittenIsRemovedAndTheFileRewritten) {
  const auto [old_text, new_text] = BigTexts(std::size_t{6} << 20);
  test::TempTree tree;
  tree.File("a.php", old_text);
  ASSERT_EQ(::link(tree.Path("a.php").c_str(), tree.Path("a.txt").c_str()), 0);
  // Killed at the first write of the record's part, which then stands in the folder.
  const test::CallsToCount part_written = {{SYS_write, SYS_pwrite64, SYS_fallocate},
                                           [](const test::Call& call) {
                                             return test::PathOfDescriptor(call, 0).ends_with(".part");
                                           }};
  ASSERT_TRUE(WalkKilledAt(tree.Root(), part_written, 1).killed);
  const std::vector<std::string> left = test::FolderNames(tree.Root());
  ASSERT_EQ(left.size(), 3u) << ::testing::PrintToString(left);
  EXPECT_TRUE(left[0].starts_with(".tavrolin-redo-") && left[0].ends_with(".part")) << left[0];
  EXPECT_EQ(tree.Read("a.php"), old_text);
  test::Walk(tree.Root());
  EXPECT_TRUE(tree.Read("a.txt") == new_text);
  EXPECT_EQ(test::FolderNames(tree.Root()), (std::vector<std::string>{"a.php", "a.txt"}));
}

TEST_F(LeftRecord, IsFinishedByTheNextWalk) {
  test::Walk(tree_.Root(), "xyz");
  EXPECT_TRUE(tree_.Read("a.php") == new_text_);
  EXPECT_TRUE(tree_.Read("keep/a.txt") == new_text_);
  EXPECT_FALSE(Exists(tree_.Path(record_)));
}

TEST_F(LeftRecord, SurvivesAKillWhileItIsFinished) {
  // Killed as the recovery first notes its progress in the record.
  const std::string record = tree_.Path(record_);
  ASSERT_TRUE(WalkKilledAt(tree_.Root(), WritesTo([record] { return test::IdOf(record); }), 1, "xyz").killed);
  EXPECT_TRUE(Exists(record));
  test::Walk(tree_.Root(), "xyz");
  EXPECT_TRUE(tree_.Read("a.php") == new_text_);
  EXPECT_FALSE(Exists(tree_.Path(record_)));
}

TEST_F(LeftRecord, WhoseFileWasMadeReadOnlyStopsTheWalkAndStays) {
  ASSERT_EQ(::chmod(tree_.Path("a.php").c_str(), 0444), 0);
  try {
    test::Walk(tree_.Root(), "xyz");
    ADD_FAILURE() << "no failure";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Value(), test::CreateFailure(tree_.Path("a.php"), EACCES));
  }
  EXPECT_TRUE(tree_.Read("a.php") == left_);
  EXPECT_TRUE(Exists(tree_.Path(record_)));
}

TEST_F(LeftRecord, WhoseFileWasDeletedIsRemoved) {
  ASSERT_EQ(::unlink(tree_.Path("a.php").c_str()), 0);
  WalkChoosingTheRecord();
  EXPECT_EQ(test::FolderNames(tree_.Root()), std::vector<std::string>{"keep"});
  EXPECT_TRUE(tree_.Read("keep/a.txt") == left_) << "a file the record does not name is not touched";
}

TEST_F(LeftRecord, WhoseFileWasReplacedIsRemoved) {
  ASSERT_EQ(::unlink(tree_.Path("a.php").c_str()), 0);
  tree_.File("a.php", "another file\n");
  WalkChoosingTheRecord();
  EXPECT_EQ(tree_.Read("a.php"), "another file\n");
  EXPECT_EQ(test::FolderNames(tree_.Root()), (std::vector<std::string>{"a.php", "keep"}));
}

// The record holds the only whole copy of what the copy wrote over: it is set aside, whole, for the
// user, the file stays as it was edited, and the walk stops naming the file.
TEST_F(LeftRecord, WhoseFileChangedSinceIsKeptAsideAndStopsTheWalk) {
  {
    const platform::UniqueFd fd(::open(tree_.Path("keep/a.txt").c_str(), O_WRONLY | O_APPEND));
    ASSERT_EQ(::write(fd.Get(), "edited\n", 7), 7);
  }
  const std::string edited = tree_.Read("a.php");
  const std::string whole = tree_.Read(record_);
  try {
    WalkChoosingTheRecord();
    ADD_FAILURE() << "the walk said it was done";
  } catch (const platform::EFCreateError& e) {
    EXPECT_EQ(e.Value(), test::CreateFailure(tree_.Path("a.php"), test::kCodes.changed));
  }
  EXPECT_TRUE(tree_.Read("a.php") == edited);
  EXPECT_FALSE(Exists(tree_.Path(record_)));
  const std::string kept = ".tavrolin-kept-" + record_.substr(std::string(".tavrolin-").size());
  EXPECT_TRUE(tree_.Read(kept) == whole);
}

}  // namespace
}  // namespace posix_kill_test
