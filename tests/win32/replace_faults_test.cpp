// A replace that fails part way, in every way the system says it can: whatever it had done, the file's
// text is whole under its name afterwards, old or new, or the failure names where it is; a copy that
// may be the only one is never removed. The file layer's fault seam makes the system's replace fail.
#include <gtest/gtest.h>

#include <algorithm>

#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/system_error.h"
#include "platform/win32/faults.h"
#include "tests/support/win32/win32.h"

namespace {

using platform::SysErrorMessage;
using platform::faults::Call;
using platform::faults::Done;
using platform::faults::Fault;
using Names = std::vector<std::string>;

constexpr char kOld[] = "old\nold\n";
constexpr char kNew[] = "old\r\nold\r\n";

// What becomes of the file.
enum class Outcome {
  kOldUnderName,      // the old text under the file's name, and nothing else in the folder
  kNewUnderName,      // the new text under the file's name, and nothing else in the folder
  kOldKeptAside,      // the old text under a name the failure gives, and nothing under the file's
  kNewKeptAside,      // the new text under a name the failure gives, and nothing under the file's
};

struct Case {
  const char* what;
  Fault replace;                 // how the system's replace fails
  unsigned long rename_back;     // how a rename that puts a file back fails; 0 when it works
  Outcome outcome;
  bool fails;                    // the rewrite raises a failure
  bool in_use;                   // ... the one for a file another program holds
  bool old_renamed = false;      // the old text is where the system put it, "a.php~"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class PartialReplace : public ::testing::TestWithParam<Case> {};

TEST_P(PartialReplace, LeavesTheTextWholeUnderItsNameOrSaysWhereItIs) {
  const Case& c = GetParam();
  test::TempTree tree;
  tree.File("a.php", kOld);
  bool replaced = false;
  const platform::faults::ScopedHook hook([&](Call call) {
    if (call == Call::kReplace && !std::exchange(replaced, true)) return c.replace;
    if (call == Call::kRenameBack) return Fault{c.rename_back};
    return Fault{};
  });

  std::string message;
  try {
    platform::TStrings lines;
    files::RewriteLineBreaks(tree.Path("a.php"), lines);
  } catch (const platform::EStreamError& e) {
    message = e.Message();
  }
  ASSERT_TRUE(replaced);
  ASSERT_EQ(!message.empty(), c.fails) << message;

  const Names names = test::FolderNames(tree.Root());
  switch (c.outcome) {
    case Outcome::kOldUnderName:
    case Outcome::kNewUnderName:
      EXPECT_EQ(names, c.old_renamed ? (Names{"a.php", "a.php~"}) : Names{"a.php"});
      if (c.old_renamed) {
        EXPECT_EQ(tree.Read("a.php~"), kOld);
      }
      EXPECT_EQ(tree.Read("a.php"), c.outcome == Outcome::kOldUnderName ? kOld : kNew);
      if (c.in_use) {
        EXPECT_EQ(message, test::OpenMessage(tree.Path("a.php"), SysErrorMessage(ERROR_SHARING_VIOLATION)));
      } else if (c.fails) {
        EXPECT_EQ(message, test::CreateMessage(tree.Path("a.php"), SysErrorMessage(static_cast<int>(c.replace.error))));
      }
      break;
    case Outcome::kOldKeptAside:
    case Outcome::kNewKeptAside: {
      ASSERT_EQ(names.size(), c.old_renamed ? 2u : 1u) << "one copy of the text, and nothing under the file's name";
      const std::string& kept = names.front();
      if (c.old_renamed) {
        EXPECT_EQ(names.back(), "a.php~");
      }
      // Under a name that no later walk clears away as a temporary a kill left.
      EXPECT_TRUE(kept.starts_with(".tavrolin-kept-")) << kept;
      EXPECT_EQ(tree.Read(kept), c.outcome == Outcome::kOldKeptAside ? kOld : kNew);
      EXPECT_EQ(message, test::CreateMessage(tree.Path("a.php"), SysErrorMessage(static_cast<int>(c.replace.error))) +
                             ". Der Inhalt der Datei liegt jetzt in \"" + tree.Path(kept) + "\"");
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PartialReplace,
    ::testing::Values(
        // Nothing moved: another program holds the file in a way that lets no name of it go.
        Case{"ReplacedNotRemovable", {ERROR_UNABLE_TO_REMOVE_REPLACED}, 0, Outcome::kOldUnderName, true, true},
        Case{"SharingViolation", {ERROR_SHARING_VIOLATION}, 0, Outcome::kOldUnderName, true, true},
        Case{"AccessDenied", {ERROR_ACCESS_DENIED}, 0, Outcome::kOldUnderName, true, false},
        // Nothing moved, as the system says of this error where a backup name was given: the renames
        // that a replace that fails over its path leaves to the program do it.
        Case{"ReplacementNotMoved", {ERROR_UNABLE_TO_MOVE_REPLACEMENT}, 0, Outcome::kNewUnderName, false, false},
        // The old file went to the backup and the new one did not come in: the old one goes back.
        Case{"ReplacementNotMovedOldAside", {ERROR_UNABLE_TO_MOVE_REPLACEMENT, Done::kOldMovedAside}, 0,
             Outcome::kOldUnderName, true, false},
        Case{"ReplacementNotMoved2", {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Done::kOldMovedAside}, 0,
             Outcome::kOldUnderName, true, false},
        // ... and where it cannot, the failure says where the old text is.
        Case{"ReplacementNotMoved2OldStuckAside", {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Done::kOldMovedAside},
             ERROR_ACCESS_DENIED, Outcome::kOldKeptAside, true, false},
        // The old file is not where this program can know it: the new text takes the name, or is
        // kept and named; nothing removes it.
        Case{"ReplacedElsewhere", {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Done::kOldRenamedBySystem}, 0,
             Outcome::kNewUnderName, true, false, true},
        Case{"ReplacedElsewhereNewStuck", {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Done::kOldRenamedBySystem},
             ERROR_ACCESS_DENIED, Outcome::kNewKeptAside, true, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

// Two names that differ in case alone, in one folder, as a case-sensitive folder (a Linux one under
// wine, or one that WSL made) holds them; the host makes them (TAVROLIN_CASE_TWINS names the folder).
// The replace of the first meets the second under its name: neither text may be lost.
TEST(CaseTwins, TheFileChosenKeepsItsTextAndTheOtherIsUntouched) {
  std::string folder = test::Environment("TAVROLIN_CASE_TWINS");
  if (folder.empty()) GTEST_SKIP() << "TAVROLIN_CASE_TWINS names no folder";
  folder += '\\';
  ASSERT_EQ(test::FolderNames(folder), (Names{"B.php", "b.PHP"}));
  std::string message;
  try {
    test::Walk(folder);
  } catch (const platform::EStreamError& e) {
    message = e.Message();
  }
  EXPECT_EQ(test::ReadFile(folder + "b.PHP"), "lower\n") << message;
  const Names names = test::FolderNames(folder);
  if (std::find(names.begin(), names.end(), "B.php") != names.end()) {
    const std::string text = test::ReadFile(folder + "B.php");
    EXPECT_TRUE(text == "upper\n" || text == "upper\r\n") << text;
    EXPECT_EQ(names, (Names{"B.php", "b.PHP"})) << message;
  } else {
    // The text is nowhere but where the failure says.
    ASSERT_EQ(names.size(), 2u) << message;
    const std::string kept = names.front() == "b.PHP" ? names.back() : names.front();
    EXPECT_EQ(test::ReadFile(folder + kept), "upper\n");
    EXPECT_TRUE(kept.starts_with(".tavrolin-kept-")) << kept;
    EXPECT_NE(message.find("\"" + folder + kept + "\""), std::string::npos) << message;
  }
  std::cout << "the walk said: " << (message.empty() ? "nothing" : message) << "\n";
}

}  // namespace
