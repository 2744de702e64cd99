// A walk killed at any moment: the kill lands on a file-system event the walk itself made, not on a
// clock, so a slow or crowded machine moves the walk and the kill together.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/posix/posix.h"

namespace {

constexpr char kOld[] = "first\nsecond\nthird\n";
constexpr char kNew[] = "first\r\nsecond\r\nthird\r\n";

// What to count: the folders or files to watch, and the inotify events on them.
struct Trigger {
  std::vector<std::string> watched;
  std::uint32_t events;
};

struct WalkEnd {
  long events = 0;       // counted before the kill, or all of them in a walk that was not killed
  bool killed = false;   // by us, before the walk ended by itself
  bool lost = false;     // the kernel's queue overflowed: the count is short
  int exit_code = 0;     // of a walk that ended by itself
};

// Reads what is queued on `events` and counts the events of `mask`; true once the nth is among them.
bool CountUpTo(int events, std::uint32_t mask, long nth, WalkEnd& end) {
  alignas(inotify_event) char buffer[1 << 16];
  const ssize_t n = ::read(events, buffer, sizeof buffer);
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    end.lost |= (event->mask & IN_Q_OVERFLOW) != 0;
    if ((event->mask & mask) != 0 && ++end.events == nth) return true;
  }
  return false;
}

bool Queued(int events, int timeout_ms) {
  pollfd ready{events, POLLIN, 0};
  return ::poll(&ready, 1, timeout_ms) > 0;
}

// Walks `root` in a child and kills it at the nth event of `trigger` (never, for 0). The watches stand
// before the child starts, so none of its events is missed.
WalkEnd WalkKilledAt(const std::string& root, const Trigger& trigger, long nth) {
  const platform::UniqueFd events(::inotify_init1(IN_CLOEXEC));
  if (!events.Valid()) throw std::runtime_error("inotify_init1");
  for (const std::string& path : trigger.watched) {
    if (::inotify_add_watch(events.Get(), path.c_str(), trigger.events) < 0) {
      throw std::runtime_error("inotify_add_watch " + path);
    }
  }
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      test::Walk(root);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }

  WalkEnd end;
  int status = 0;
  for (;;) {
    // The timeout is there only to notice a walk that ended before its nth event.
    if (Queued(events.Get(), 50)) {
      if (!CountUpTo(events.Get(), trigger.events, nth, end)) continue;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    if (::waitpid(child, &status, WNOHANG) == child) {
      // What is still queued is all the walk did.
      while (Queued(events.Get(), 0) && !CountUpTo(events.Get(), trigger.events, nth, end)) {
      }
      break;
    }
  }
  // A kill sent just as the walk returned finds it finished.
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  return end;
}

std::string Name(int i) { return "f" + std::to_string(i) + ".php"; }

// Kills a walk of `root` `kills` times, each at an event drawn at random from `seed` among the
// `events` that a whole walk makes, and hands each kill's number and moment to `check`, which looks
// at the tree. Counts in `killed_midway` the walks killed before they ended by themselves.
void KillAtRandomMoments(const std::string& root, const Trigger& trigger, long events, unsigned seed, int kills,
                         const std::function<void(int kill, long nth)>& check, int& killed_midway) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> moment(1, events);
  killed_midway = 0;
  for (int kill = 0; kill < kills; ++kill) {
    const long nth = moment(rng);
    const WalkEnd end = WalkKilledAt(root, trigger, nth);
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

  // Three events a file: its temporary made, then the two names that the swap into place moves,
  // just before the old file goes; 15,000 in all, which fits the kernel's queue of 16,384 even if
  // this process falls behind. The temporary's write and close would add more and no new state.
  const Trigger trigger{{tree.Root()}, IN_CREATE | IN_MOVED_TO};
  const WalkEnd whole = WalkKilledAt(tree.Root(), trigger, 0);
  ASSERT_EQ(whole.exit_code, 0);
  ASSERT_FALSE(whole.lost);
  ASSERT_EQ(whole.events, 3 * kFiles);
  write_old();

  int killed_midway = 0;
  int temps_before = 0;
  KillAtRandomMoments(tree.Root(), trigger, whole.events, 4242, kKills, [&](int kill, long nth) {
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
  const auto [old_text, new_text] = BigTexts(std::size_t{100} << 20);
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
  std::vector<std::string> watched;
  for (const std::string& name : names) watched.push_back(tree.Path(name));
  const Trigger trigger{watched, IN_MODIFY};
  const WalkEnd whole = WalkKilledAt(tree.Root(), trigger, 0);
  ASSERT_EQ(whole.exit_code, 0);
  ASSERT_GT(whole.events, 10);
  write_old();

  int killed_midway = 0;
  KillAtRandomMoments(tree.Root(), trigger, whole.events, 1909, kKills, [&](int kill, long nth) {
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
  // The file's first change is its room being reserved, before the record is made; any later one
  // is a write of the copy.
  static constexpr long kFirstWrite = 2;
  // A loaded machine may let a copy run to its end before the kill lands: the moment is a file
  // event, but this process's answer to it still waits for a core. Such a walk is simply tried
  // again from the old text.
  static constexpr int kTries = 8;

  void SetUp() override {
    std::tie(old_text_, new_text_) = BigTexts(std::size_t{128} << 20);
    tree_.Folder("keep");
    tree_.File("a.php", old_text_);
    ASSERT_EQ(::link(tree_.Path("a.php").c_str(), tree_.Path("keep/a.txt").c_str()), 0);
    record_ = RecordFor(tree_, "a.php");
    ASSERT_TRUE(LeaveARecord()) << "every kill came after the copy";
  }

  // Walks from the old text, killed in the middle of the copy; true once that left a record.
  bool LeaveARecord() {
    for (int attempt = 0; attempt < kTries; ++attempt) {
      Overwrite(tree_.Path("a.php"), old_text_);
      WalkKilledAt(tree_.Root(), {{tree_.Path("a.php")}, IN_MODIFY}, kFirstWrite);
      if (Exists(tree_.Path(record_))) {
        left_ = tree_.Read("a.php");
        return true;
      }
    }
    return false;
  }
  // Walks with an ending that the record's own name ends in, and that nothing else in the tree does.
  void WalkChoosingTheRecord() { test::Walk(tree_.Root(), record_.substr(record_.size() - 3)); }

  test::TempTree tree_;
  std::string old_text_, new_text_, record_, left_;
};

TEST(KilledMidway, ARecordCutShortWhileItIsWrittenIsRemovedAndTheFileRewritten) {
  const auto [old_text, new_text] = BigTexts(std::size_t{128} << 20);
  test::TempTree tree;
  tree.File("a.php", old_text);
  ASSERT_EQ(::link(tree.Path("a.php").c_str(), tree.Path("a.txt").c_str()), 0);
  // The first entry the walk makes in the folder is the record's part.
  ASSERT_TRUE(WalkKilledAt(tree.Root(), {{tree.Root()}, IN_CREATE}, 1).killed);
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
  // Killed as the recovery first notes its progress in the record; tried again where the kill
  // came only after the recovery was done.
  bool survived = false;
  for (int attempt = 0; attempt < kTries && !survived; ++attempt) {
    ASSERT_TRUE(attempt == 0 || LeaveARecord());
    WalkKilledAt(tree_.Root(), {{tree_.Path(record_)}, IN_MODIFY}, 1);
    survived = Exists(tree_.Path(record_));
  }
  EXPECT_TRUE(survived);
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
    EXPECT_EQ(e.Message(), test::CreateMessage(tree_.Path("a.php"), "Permission denied"));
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

TEST_F(LeftRecord, WhoseFileChangedSinceIsRemoved) {
  {
    const platform::UniqueFd fd(::open(tree_.Path("keep/a.txt").c_str(), O_WRONLY | O_APPEND));
    ASSERT_EQ(::write(fd.Get(), "edited\n", 7), 7);
  }
  const std::string edited = tree_.Read("a.php");
  WalkChoosingTheRecord();
  EXPECT_TRUE(tree_.Read("a.php") == edited);
  EXPECT_FALSE(Exists(tree_.Path(record_)));
}

}  // namespace
