/*
 * Holds the walk checks that both window backends share. FilesToWalk builds the tree and returns
 * its paths in the order the walk visits them, and ExpectWalkEndedAtTheHeldFile compares the
 * rewritten prefix against that order, so both must match the walk.
 * ExpectProgressAtMostTenTimesASecond drives a BackgroundWork directly under a HandClock. The
 * other checks read a child's printed trace, or the tree left after a walk held at kHeldAtFile.
 */
#include "tests/support/walk_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "platform/ui/background_work.h"
#include "tests/support/hand_clock.h"

namespace test {

std::vector<std::string> FilesToWalk(TempTree& tree) {
  std::vector<std::string> names;
  for (int folder = 0; folder < 4; ++folder) tree.Folder("d" + std::to_string(folder));
  for (int i = 0; i < kWalkFiles; ++i) {
    // i % 4 deals the files out in turn: f0 to d0, f1 to d1, f4 back to d0, so each folder holds
    // ten.
    names.push_back("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".php");
    tree.File(names.back(), "a\nb");
  }
  // Files before folders, each in byte order: the folders hold only files, so byte order of the
  // paths is the walk's.
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectProgressAtMostTenTimesASecond() {
  using namespace std::chrono_literals;
  test::HandClock clock;
  platform::BackgroundWork work;
  std::mutex mutex;
  std::condition_variable let_go;
  bool done = false;
  int progress = 0, finished = 0;
  ASSERT_TRUE(work.Start(
      [&](std::stop_token) {
        std::unique_lock lock(mutex);
        // The work blocks until done is set, so it is still running at every clock step below.
        let_go.wait(lock, [&] { return done; });
      },
      [&] { ++progress; }, [&](std::exception_ptr failure) {
        ++finished;
        EXPECT_FALSE(failure);
      }));
  // A Start while work is running must be refused.
  EXPECT_FALSE(work.Start([](std::stop_token) {}, [] {}, [](std::exception_ptr) {})) << "one work at a time";
  clock.Advance(99ms);
  EXPECT_EQ(progress, 0) << "nothing before a tenth of a second";
  clock.Advance(1ms);
  EXPECT_EQ(progress, 1);
  // Nine more steps of 100ms bring the clock to one second, ten ticks in all.
  for (int tenth = 0; tenth < 9; ++tenth) clock.Advance(100ms);
  EXPECT_EQ(progress, 10) << "ten in the first second";
  clock.Advance(60ms);
  // The steps add up to 1090ms, which falls between the ticks at 1000ms and 1100ms.
  clock.Advance(30ms);
  EXPECT_EQ(progress, 10) << "nothing between two ticks";
  clock.Advance(10ms);
  EXPECT_EQ(progress, 11);
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  let_go.notify_all();
  // The end comes without the clock moving.
  clock.AwaitNudge();
  EXPECT_EQ(finished, 0) << "the window hears of the end only as it delivers the nudge";
  EXPECT_TRUE(clock.DeliverNudges());
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(work.Running());
  clock.Advance(1s);
  EXPECT_EQ(progress, 11) << "no progress after the end";
}

void ExpectTraceOfAWalk(const std::string& output, const std::vector<std::string>& files, const std::string& field) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);

  // The counts the status line showed, in order.
  constexpr std::string_view kSeen = "seen=Rewriting... ";
  std::vector<long> counts;
  for (const std::string& line : lines) {
    if (!line.starts_with(kSeen)) continue;
    std::string digits;
    // Thousands separators are dropped before stol, so "1,234" reads as 1234.
    for (char c : line.substr(kSeen.size())) {
      if (c != ',') digits += c;
    }
    counts.push_back(std::stol(digits));
  }
  // With kHeldAtFile at 9, the counts expected are 0 and 8.
  EXPECT_EQ(counts, (std::vector<long>{0, kHeldAtFile - 1}))
      << "0 at the press, then one tick while the walk was held: " << ::testing::PrintToString(lines);
  ASSERT_LT(kHeldAtFile, static_cast<long>(files.size())) << "the walk is held before its end";

  const std::vector<std::string> expected_tail = {"seen=Done. Try out!",
                                                  "status=Done. Try out! focus=Make files readable",
                                                  "tab=" + field,
                                                  "backtab=Make files readable",
                                                  "space=Done. Try out!"};
  ASSERT_GE(lines.size(), expected_tail.size()) << output;
  // Only the last five lines are compared, so any earlier lines may vary.
  const std::vector<std::string> tail(lines.end() - static_cast<long>(expected_tail.size()), lines.end());
  EXPECT_EQ(tail, expected_tail);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "again: work=0 field=0 status=Rewriting... "), lines.end())
      << "a press during the walk starts nothing: " << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "during: focus=Close"), lines.end()) << output;
}

void ExpectWalkEndedAtTheHeldFile(const TempTree& tree, const std::vector<std::string>& files) {
  std::vector<std::string> rewritten;
  for (const std::string& name : files) {
    const std::string text = tree.Read(name);
    // Each file is either untouched or has its line break rewritten to "\r\n"; any other text
    // fails at once.
    ASSERT_TRUE(text == "a\nb" || text == "a\r\nb") << name;
    if (text == "a\r\nb") rewritten.push_back(name);
  }
  // Exactly the first kHeldAtFile files in visit order, nine here, carry the new text.
  EXPECT_EQ(rewritten, std::vector<std::string>(files.begin(), files.begin() + kHeldAtFile))
      << "the held file finished, and none after it";
  for (int folder = 0; folder < 4; ++folder) {
    // Ten names per folder, kWalkFiles / 4, means no temporary was left beside the files.
    EXPECT_EQ(FolderNames(tree.Path("d" + std::to_string(folder))).size(), files.size() / 4) << "no temporary behind";
  }
}

void ExpectAWalkClosedMidWay(const TempTree& tree, const std::string& output, const std::vector<std::string>& files) {
  // With kHeldAtFile at 9, this is "closed at Rewriting... 8" followed by "visible=0".
  EXPECT_EQ(output, "closed at Rewriting... " + std::to_string(kHeldAtFile - 1) + "\nvisible=0\n")
      << "the status at the tick, and the window gone at once";
  ExpectWalkEndedAtTheHeldFile(tree, files);
}

}  // namespace test
