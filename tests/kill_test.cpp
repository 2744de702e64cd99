// A walk killed at any moment: the kill lands on a file-system event the walk itself made, not on a
// clock, so a slow or crowded machine moves the walk and the kill together.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support.h"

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

  // Three events a file: its temporary made, written and closed, renamed into place; 15,000 in all,
  // which fits the kernel's queue of 16,384 even if this process falls behind. A write of its own
  // would add a fourth and no new state, as the temporary is already there.
  const Trigger trigger{{tree.Root()}, IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO};
  const WalkEnd whole = WalkKilledAt(tree.Root(), trigger, 0);
  ASSERT_EQ(whole.exit_code, 0);
  ASSERT_FALSE(whole.lost);
  ASSERT_EQ(whole.events, 3 * kFiles);
  write_old();

  std::mt19937 rng(4242);
  std::uniform_int_distribution<long> moment(1, whole.events);
  int killed_midway = 0;
  int temps_before = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const long nth = moment(rng);
    const WalkEnd end = WalkKilledAt(tree.Root(), trigger, nth);
    ASSERT_EQ(end.exit_code, 0) << "kill " << kill;
    killed_midway += end.killed ? 1 : 0;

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
  }
  EXPECT_GE(killed_midway, kKills / 2) << "most kills should land while the walk runs";

  test::Walk(tree.Root());
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(tree.Read(Name(i)), kNew) << Name(i);
}

}  // namespace
