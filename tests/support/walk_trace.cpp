#include "tests/support/walk_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "platform/ui/background_work.h"
#include "platform/ui/hand_clock.h"

namespace test {

std::vector<std::string> ManyFiles(TempTree& tree, int count) {
  std::vector<std::string> names;
  for (int folder = 0; folder < 4; ++folder) tree.Folder("d" + std::to_string(folder));
  for (int i = 0; i < count; ++i) {
    names.push_back("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".php");
    tree.File(names.back(), "a\nb");
  }
  return names;
}

void ExpectProgressAtMostTenTimesASecond() {
  using namespace std::chrono_literals;
  platform::HandClock clock;
  platform::BackgroundWork work;
  std::mutex mutex;
  std::condition_variable let_go;
  bool done = false;
  int progress = 0, finished = 0;
  ASSERT_TRUE(work.Start(
      [&](std::stop_token) {
        std::unique_lock lock(mutex);
        let_go.wait(lock, [&] { return done; });
      },
      [&] { ++progress; }, [&](std::exception_ptr failure) {
        ++finished;
        EXPECT_FALSE(failure);
      }));
  EXPECT_FALSE(work.Start([](std::stop_token) {}, [] {}, [](std::exception_ptr) {})) << "one work at a time";
  clock.Advance(99ms);
  EXPECT_EQ(progress, 0) << "nothing before a tenth of a second";
  clock.Advance(1ms);
  EXPECT_EQ(progress, 1);
  for (int tenth = 0; tenth < 9; ++tenth) clock.Advance(100ms);
  EXPECT_EQ(progress, 10) << "ten in the first second";
  clock.Advance(60ms);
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
  ASSERT_TRUE(clock.AwaitNudge(60s)) << "the work's end was never told";
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(work.Running());
  clock.Advance(1s);
  EXPECT_EQ(progress, 11) << "no progress after the end";
}

void ExpectTraceOfAWalk(const std::string& output, const std::vector<std::string>& files, const std::string& field,
                        std::optional<long> held_after) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);

  // The counts the status line showed, in order.
  constexpr std::string_view kSeen = "seen=Rewriting... ";
  std::vector<long> counts;
  for (const std::string& line : lines) {
    if (!line.starts_with(kSeen)) continue;
    std::string digits;
    for (char c : line.substr(kSeen.size())) {
      if (c != ',') digits += c;
    }
    counts.push_back(std::stol(digits));
  }
  ASSERT_FALSE(counts.empty()) << "no walk shown: " << ::testing::PrintToString(lines);
  EXPECT_EQ(counts.front(), 0) << "the status changes at the press";
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()) &&
              std::adjacent_find(counts.begin(), counts.end()) == counts.end())
      << ::testing::PrintToString(counts);
  EXPECT_LT(counts.back(), static_cast<long>(files.size()));
  if (held_after) {
    EXPECT_EQ(counts, (std::vector<long>{0, *held_after})) << "one tick while the walk was held";
  }

  const std::vector<std::string> expected_tail = {"seen=Done. Try out!",
                                                  "status=Done. Try out! focus=Make files readable",
                                                  "tab=" + field,
                                                  "backtab=Make files readable",
                                                  "space=Done. Try out!"};
  ASSERT_GE(lines.size(), expected_tail.size()) << output;
  const std::vector<std::string> tail(lines.end() - static_cast<long>(expected_tail.size()), lines.end());
  EXPECT_EQ(tail, expected_tail);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "again: work=0 field=0 status=Rewriting... "), lines.end())
      << "a press during the walk starts nothing: " << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "during: focus=Close"), lines.end()) << output;
}

void ExpectAWalkClosedMidWay(const TempTree& tree, const std::string& output, const std::vector<std::string>& files) {
  EXPECT_TRUE(output.starts_with("closed at Rewriting... ")) << output;
  EXPECT_NE(output.find("visible=0\n"), std::string::npos) << "the window goes at once: " << output;
  std::size_t rewritten = 0;
  for (const std::string& name : files) {
    const std::string text = tree.Read(name);
    ASSERT_TRUE(text == "a\nb" || text == "a\r\nb") << name;
    rewritten += text == "a\r\nb";
  }
  EXPECT_GT(rewritten, 0u);
  EXPECT_LT(rewritten, files.size()) << "the walk went on to its end";
  for (int folder = 0; folder < 4; ++folder) {
    EXPECT_EQ(FolderNames(tree.Path("d" + std::to_string(folder))).size(), files.size() / 4) << "no temporary behind";
  }
}

}  // namespace test
