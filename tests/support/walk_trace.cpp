#include "tests/support/walk_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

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

void ExpectTraceOfAWalk(const std::string& output, const std::vector<std::string>& files, const std::string& field) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);

  // The counts the status line showed, and how long each stood before the next.
  constexpr std::string_view kSeen = "seen=Rewriting... ";
  std::vector<long> counts, gaps;
  for (const std::string& line : lines) {
    if (!line.starts_with(kSeen)) continue;
    std::string digits;
    for (char c : line.substr(kSeen.size(), line.find(' ', kSeen.size()) - kSeen.size())) {
      if (c != ',') digits += c;
    }
    if (!counts.empty() && counts.back() > 0) gaps.push_back(std::stol(line.substr(line.find("after_ms=") + 9)));
    counts.push_back(std::stol(digits));
  }
  ASSERT_GE(counts.size(), 2u) << "no progress shown: " << ::testing::PrintToString(lines);
  EXPECT_EQ(counts.front(), 0) << "the status changes at the press";
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()) &&
              std::adjacent_find(counts.begin(), counts.end()) == counts.end())
      << ::testing::PrintToString(counts);
  EXPECT_LT(counts.back(), static_cast<long>(files.size()));
  for (long gap : gaps) EXPECT_GE(gap, 80) << "at most ten updates a second";

  const std::vector<std::string> expected_tail = {"seen=Done. Try out!",
                                                  "status=Done. Try out! focus=Make files readable",
                                                  "tab=" + field,
                                                  "backtab=Make files readable",
                                                  "space=Done. Try out!"};
  ASSERT_GE(lines.size(), expected_tail.size()) << output;
  std::vector<std::string> tail(lines.end() - static_cast<long>(expected_tail.size()), lines.end());
  tail.front() = tail.front().substr(0, tail.front().find(" after_ms"));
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
