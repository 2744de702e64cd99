// A replace that fails part way, in every way the system says it can: whatever it had done, the file's
// text is whole under its name afterwards, old or new, or the failure names where it is; a copy that
// may be the only one is never removed. A hook of the file layer's seam makes the system's replace fail,
// having done with the system's own calls what the replace does before it fails in that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/redo_record.h"
#include "platform/system_error.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace win32_replace_faults_test {
namespace {

using platform::SysErrorMessage;
using platform::file_calls::Call;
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

// What the system's replace had done before it failed.
enum class Done {
  kNothing,
  kOldMovedAside,  // the replaced file went to the backup name, and the new one stayed where it was
  // The replaced file went to a name that the system chose (the file's own name and "~" here), and
  // the new one stayed where it was: what a replace without a backup name leaves.
  kOldRenamedBySystem
};

// How the system's replace fails.
struct Fault {
  DWORD error;
  Done done = Done::kNothing;
};

struct Case {
  const char* what;
  Fault replace;
  DWORD rename_back;             // how a rename that puts a file back under its name fails; 0 when it works
  Outcome outcome;
  bool fails;                    // the rewrite raises a failure
  bool in_use;                   // ... the one for a file another program holds
  bool old_renamed = false;      // the old text is where the system put it, "a.php~"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class PartialReplace : public ::testing::TestWithParam<Case> {};

void Move(const test::TempTree& tree, const std::string& from, const std::string& to) {
  ASSERT_TRUE(::MoveFileExW(platform::LongPath(tree.Path(from)).c_str(), platform::LongPath(tree.Path(to)).c_str(), 0))
      << from << " to " << to << ": " << ::GetLastError();
}

// The backup name that the walk gave its replace: the name of its temporaries that comes next after
// the one the new text is in, the only temporary in the folder while the replace runs.
std::string BackupName(const test::TempTree& tree) {
  for (const std::string& name : test::FolderNames(tree.Root())) {
    if (!platform::IsTemporaryName(name)) continue;
    constexpr std::size_t kStem = sizeof ".tavrolin-" - 1;  // then the process, '-', the serial, ".tmp"
    const std::size_t dash = name.rfind('-');
    const std::uint64_t process = std::stoull(name.substr(kStem, dash - kStem));
    const std::uint64_t serial = std::stoull(name.substr(dash + 1, name.size() - dash - 1 - 4));
    return platform::TemporaryName(process, serial + 1);
  }
  ADD_FAILURE() << "no temporary while the replace runs";
  return "none";
}

TEST_P(PartialReplace, LeavesTheTextWholeUnderItsNameOrSaysWhereItIs) {
  const Case& c = GetParam();
  test::TempTree tree;
  tree.File("a.php", kOld);
  // The first rename onto the file's name is the system's replace; every later one puts a file back
  // under the name after the replace failed.
  bool replaced = false;
  const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) -> platform::file_calls::Outcome {
    if (call != Call::kRename || name != "a.php") return {};
    if (std::exchange(replaced, true)) return {static_cast<int>(c.rename_back)};
    if (c.replace.done == Done::kOldMovedAside) Move(tree, "a.php", BackupName(tree));
    if (c.replace.done == Done::kOldRenamedBySystem) Move(tree, "a.php", "a.php~");
    return {static_cast<int>(c.replace.error)};
  });

  std::string message;
  platform::Failure failure;
  try {
    platform::TStrings lines;
    files::RewriteLineBreaks(tree.Path("a.php"), lines);
  } catch (const platform::EStreamError& e) {
    message = e.Message();
    failure = e.Value();
  }
  ASSERT_TRUE(replaced);
  ASSERT_EQ(!message.empty(), c.fails) << message;

  // Where the replace moved a file, the swap's record stays beside it, naming every file the swap
  // moved: what the failure left may not be on the disk yet. The next walk settles it and changes
  // nothing else.
  Names left = test::FolderNames(tree.Root());
  EXPECT_EQ(std::erase_if(left, [](const std::string& name) { return platform::IsSwapRecordName(name); }),
            c.replace.done == Done::kNothing ? 0u : 1u);
  test::Walk(tree.Root(), "zzz");
  const Names names = test::FolderNames(tree.Root());
  EXPECT_EQ(names, left);
  switch (c.outcome) {
    case Outcome::kOldUnderName:
    case Outcome::kNewUnderName:
      EXPECT_EQ(names, c.old_renamed ? (Names{"a.php", "a.php~"}) : Names{"a.php"});
      if (c.old_renamed) {
        EXPECT_EQ(tree.Read("a.php~"), kOld);
      }
      EXPECT_EQ(tree.Read("a.php"), c.outcome == Outcome::kOldUnderName ? kOld : kNew);
      if (c.in_use) {
        EXPECT_EQ(failure, test::InUseFailure(tree.Path("a.php"), ERROR_SHARING_VIOLATION));
      } else if (c.fails) {
        EXPECT_EQ(failure, test::CreateFailure(tree.Path("a.php"), static_cast<int>(c.replace.error)));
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
      EXPECT_EQ(failure, test::CreateFailure(tree.Path("a.php"), static_cast<int>(c.replace.error)));
      // Where the text lies is for the user to read.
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
  // A record that the replace left for what it moved is settled by the next walk, which chooses
  // nothing.
  test::Walk(folder, "zzz");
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
}  // namespace win32_replace_faults_test
