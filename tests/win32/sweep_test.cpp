// Every file call of a small walk, in turn, fails or is the last the process makes. The tree takes
// every route a file can here: through a temporary and ReplaceFileW, in place through a redo record
// (a file of two names), with the hidden and system attributes, in a second folder, and on a path
// longer than MAX_PATH, where the new file takes the old one's place by renames. Whatever call it
// is, a walk says "Done" only with every file new and whole, and the next walk finishes whatever is
// left and leaves nothing of this program's behind but what docs/windows.md says it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/redo_record.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace win32_sweep_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kNew[] = "one\r\ntwo\r\n";
constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// A file in the second folder whose path is beyond MAX_PATH, where wine's ReplaceFileW fails with
// "file not found" (some of its versions; the seam fails it so where this one does not), and the
// renames take over.
const std::string kSub = "sub";
const std::string kLongName = std::string(236, 'e') + ".php";
const std::string kLong = kSub + "/" + kLongName;
const Names kFiles = {"a.php", "b.php", "b.txt", "c.php", kSub + "/d.php", kLong};

// The test binary starts itself again with these set to die at a call of a walk of that tree.
constexpr char kDieAt[] = "TAVROLIN_SWEEP_DIE_AT";
constexpr char kTreeOfChild[] = "TAVROLIN_SWEEP_TREE";
constexpr UINT kDied = 7;

void MakeTree(const test::TempTree& tree) {
  tree.File("a.php", kOld);
  tree.File("b.php", kOld);
  test::HardLink(tree.Path("b.php"), tree.Path("b.txt"));
  tree.File("c.php", kOld);
  test::SetAttributes(tree.Path("c.php"), kKept);
  tree.Folder(kSub);
  tree.File(kSub + "/d.php", kOld);
  tree.File(kLong, kOld);
  ASSERT_GT(tree.Path(kLong).size(), std::size_t{MAX_PATH});
}

bool IsOurs(const std::string& name) { return name.starts_with(".tavrolin-"); }

// What of this program's a folder holds.
Names OursIn(const std::string& folder) {
  Names ours;
  for (const std::string& name : test::FolderNames(folder)) {
    if (IsOurs(name)) ours.push_back(name);
  }
  return ours;
}

// Whether every file holds its new text, whole, with what it must keep.
void ExpectAllNew(const test::TempTree& tree, const std::string& when) {
  for (const std::string& name : kFiles) {
    EXPECT_EQ(tree.Read(name), kNew) << name << " " << when;
  }
  EXPECT_EQ(test::IdOf(tree.Path("b.php")), test::IdOf(tree.Path("b.txt"))) << when;
  EXPECT_EQ(test::AttributesOf(tree.Path("c.php")) & kKept, kKept) << when;
}

// What the walk that failed said, or nothing when it said "Done".
struct Result {
  bool done = true;
  std::string message;
};

// Decides each call of a walk: the call `outcome` fails, counted from 1, and the system's replace
// of the long file fails as it does on a long path. One call at a time, from whichever of the walk's
// threads it comes.
class Calls {
 public:
  explicit Calls(std::function<Outcome(int)> outcome) : outcome_(std::move(outcome)) {}

  Outcome Decide(Call call, std::string_view name) {
    const std::lock_guard lock(mutex_);
    const Outcome outcome = outcome_(++made_);
    if (outcome.error != 0) return outcome;
    if (call == Call::kOpen) opened_ = name;
    // The first rename that names the long file once the walk has read it is the replace; the
    // renames after it are the swap's. One before it finishes a swap that a record names.
    read_long_ = read_long_ || (call == Call::kRead && opened_ == kLongName);
    if (call == Call::kRename && name == kLongName && read_long_ && !std::exchange(replaced_, true)) {
      return {ERROR_FILE_NOT_FOUND};
    }
    return {};
  }

 private:
  std::function<Outcome(int)> outcome_;
  std::mutex mutex_;
  int made_ = 0;
  std::string opened_;
  bool read_long_ = false;
  bool replaced_ = false;
};

// Runs a walk with `outcome` deciding each call, counted from 1.
Result WalkWith(const std::string& root, const std::function<Outcome(int)>& outcome) {
  Calls calls(outcome);
  platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) { return calls.Decide(call, name); });
  try {
    test::Walk(root);
  } catch (const platform::Exception& e) {
    return {false, e.Message()};
  }
  return {};
}

const char* KindName(Call call) {
  static const char* const kNames[] = {"open", "status", "list", "read", "write", "reserve", "cut", "close",
                                       "remove", "rename", "link", "owner", "attributes", "lease", "access", "sync"};
  return kNames[static_cast<int>(call)];
}

// One call of a walk: what it is, for the failure messages, and the name it is on, or for a call on
// a handle the name last opened.
struct CallOf {
  std::string what;
  std::string on;
};

// The calls of a walk, by their number from 1.
std::vector<CallOf> CallsOfAWalk() {
  test::TempTree tree;
  MakeTree(tree);
  std::mutex mutex;  // over the two below: the hook is called from the walk's threads at once
  std::vector<CallOf> calls{{}};
  std::string opened;
  Calls decide([](int) { return Outcome{}; });
  platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
    const std::lock_guard lock(mutex);
    if (call == Call::kOpen) opened = name;
    calls.push_back({std::string(KindName(call)) + " " + std::string(name.substr(0, 40)),
                     name.empty() ? opened : std::string(name)});
    return decide.Decide(call, name);
  });
  test::Walk(tree.Root());
  return calls;
}

// The next walk, with nothing failing: it says "Done", leaves every file new, and nothing of ours
// but what `allowed` says may stay.
void ExpectTheNextWalkFinishes(const test::TempTree& tree, const std::string& when,
                               const std::function<bool(const std::string&)>& allowed) {
  const Result next = WalkWith(tree.Root(), [](int) { return Outcome{}; });
  EXPECT_TRUE(next.done) << when << ": the next walk said " << next.message;
  ExpectAllNew(tree, when + ", then the next walk");
  for (const std::string& folder : {std::string(), kSub}) {
    for (const std::string& name : OursIn(tree.Path(folder))) {
      EXPECT_TRUE(allowed(name)) << when << ": " << name << " left in \"" << folder << "\"";
    }
  }
}

// By the error each call fails with: a disk's fault, and a full disk, which a reservation of room
// tells apart. Each is a test of its own, so that the two run side by side.
class FailedSweep : public ::testing::TestWithParam<int> {};

TEST_P(FailedSweep, EveryCallThatFailsLeavesFilesOldOrNewAndTheNextWalkFinishes) {
  const int error = GetParam();
  const std::vector<CallOf> calls = CallsOfAWalk();
  const int count = static_cast<int>(calls.size()) - 1;
  ASSERT_GT(count, 40);
  for (int n = 1; n <= count; ++n) {
    const std::string when = "after call " + std::to_string(n) + " (" + calls[n].what + ") failed with " +
                             std::to_string(error);
    test::TempTree tree;
    MakeTree(tree);
    if (HasFatalFailure()) return;
    const Result walk = WalkWith(tree.Root(), [&](int call) { return call == n ? Outcome{error} : Outcome{}; });
    if (walk.done) ExpectAllNew(tree, when + ", a walk that said Done");
    // A copy that holds a file's only text is the user's to take once the box names it. Nothing else
    // of this program's is left: a temporary that could not be removed is no walk's once the walk
    // is over, and the old file under its backup name is its swap's record's to remove.
    ExpectTheNextWalkFinishes(tree, when, [&](const std::string& name) {
      return name.starts_with(".tavrolin-kept-") && walk.message.find(name) != std::string::npos;
    });
  }
}

INSTANTIATE_TEST_SUITE_P(ByError, FailedSweep, ::testing::Values(ERROR_WRITE_FAULT, ERROR_DISK_FULL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == ERROR_DISK_FULL ? "DiskFull" : "DiskFault";
                         });

// Starts this binary again to walk `root` and die right before call `n` of the walk.
DWORD WalkInAChildThatDiesAt(const std::string& root, int n) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring command = L"\"" + self + L"\" --gtest_filter=SweepChild.WalksUntilItDies";
  ::SetEnvironmentVariableW(platform::Wide(kDieAt).c_str(), std::to_wstring(n).c_str());
  ::SetEnvironmentVariableW(platform::Wide(kTreeOfChild).c_str(), platform::Wide(root).c_str());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  // Wine has refused a start now and then with ERROR_INTERNAL_ERROR, which says nothing of the
  // walk: such a refusal is asked again, a few times, and only then counts.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process);
    if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  ::SetEnvironmentVariableW(platform::Wide(kDieAt).c_str(), nullptr);
  ::SetEnvironmentVariableW(platform::Wide(kTreeOfChild).c_str(), nullptr);
  if (!started) {
    ADD_FAILURE() << "could not start the child: " << ::GetLastError();
    return 0;
  }
  const test::Handle hold_process(process.hProcess);
  const test::Handle hold_thread(process.hThread);
  DWORD code = 0;
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0) << "the child's end";
  ::GetExitCodeProcess(process.hProcess, &code);
  return code;
}

// The child's part: only when started by the sweep below.
TEST(SweepChild, WalksUntilItDies) {
  const std::string at = test::Environment(kDieAt);
  if (at.empty()) GTEST_SKIP() << "run by Sweep.AWalkKilledAtAnyCall...";
  const int n = std::stoi(at);
  WalkWith(test::Environment(kTreeOfChild), [&](int call) {
    if (call == n) ::TerminateProcess(::GetCurrentProcess(), kDied);
    return Outcome{};
  });
}

// The calls, by their number, from the swap record's taking its name to its removal: a kill after
// the first of them leaves a record that names everything the swap left.
std::pair<int, int> RecordedSwap(const std::vector<CallOf>& calls) {
  std::pair<int, int> span{0, 0};
  for (int n = 1; n < static_cast<int>(calls.size()); ++n) {
    if (!platform::IsSwapRecordName(calls[n].on) || calls[n].on.ends_with(".part")) continue;
    if (calls[n].what.starts_with("rename")) span.first = n;
    if (calls[n].what.starts_with("remove")) span.second = n;
  }
  return span;
}

TEST(Sweep, AWalkKilledAtAnyCallLeavesWhatTheNextWalkFinishes) {
  const std::vector<CallOf> calls = CallsOfAWalk();
  const int count = static_cast<int>(calls.size()) - 1;
  const auto [recorded, unrecorded] = RecordedSwap(calls);
  int between_renames = 0;
  for (int n = 1; n <= count; ++n) {
    const std::string when = "killed before call " + std::to_string(n) + " (" + calls[n].what + ")";
    test::TempTree tree;
    MakeTree(tree);
    if (HasFatalFailure()) return;
    EXPECT_EQ(WalkInAChildThatDiesAt(tree.Root(), n), kDied) << when;
    // Between the swap's two renames, the old file has gone aside and the new one has not taken its
    // name: no file goes by it until the next walk finishes the swap from its record.
    const bool cut_swap = calls[n].what.starts_with("rename") && calls[n].on == kLongName &&
                          calls[n - 1].what.starts_with("rename") && platform::IsTemporaryName(calls[n - 1].on);
    if (cut_swap) {
      ++between_renames;
      EXPECT_EQ(std::ranges::count(test::FolderNames(tree.Path(kSub)), kLongName), 0) << when;
    }
    for (const std::string& name : kFiles) {
      // A file written in place may be half written: its record finishes it. A file whose swap was
      // cut has no name until its record finishes the swap.
      if (name == "b.php" || name == "b.txt" || (cut_swap && name == kLong)) continue;
      const std::string text = tree.Read(name);
      EXPECT_TRUE(text == kOld || text == kNew) << name << " " << when;
    }
    // The next walk clears away every temporary that the kill left and finishes every swap that a
    // record names: nothing of this program's is left.
    ExpectTheNextWalkFinishes(tree, when, [](const std::string&) { return false; });
  }
  EXPECT_EQ(between_renames, 1) << "a kill between the swap's two renames";
  EXPECT_LT(0, recorded) << "the swap by renames is recorded";
  EXPECT_LT(recorded, unrecorded) << "and its record removed";
}

}  // namespace
}  // namespace win32_sweep_test
