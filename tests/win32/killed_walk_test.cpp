// A walk that really dies, inside the system's replace or while it makes a new file, and the walk
// after it: that one finishes or undoes the replace from its record and clears away every temporary
// the dead walk left, so that every file is new and whole under its name and nothing of this
// program's is left. The test binary starts itself again as the walk that dies: a hook of the file
// layer's seam ends the process at the moment it is to die at, so that nothing waits on the clock.
// ReplaceFileW is one call of the seam, and a kill inside it is made by the hook doing with the
// system's own calls what the replace does up to that moment: it moves the old file to the backup
// name, then the new one to the file's name (as wine's does, and as Windows' error 1177 tells).
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/own_names.h"
#include "platform/redo_record.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace win32_killed_walk_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

constexpr char kOld[] = "one\ntwo\n";
constexpr char kNew[] = "one\r\ntwo\r\n";

// What a walk makes its temporaries with: it reads and writes them, and removes them, and shares
// them with nobody.
constexpr DWORD kTempAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// The test binary starts itself again with these set, to walk the tree and die where it says.
constexpr char kTreeOfChild[] = "TAVROLIN_KILLED_TREE";
constexpr char kDiesAt[] = "TAVROLIN_KILLED_AT";
constexpr UINT kDied = 9;

// Where the child dies.
enum class At {
  kReplace,        // at the system's replace of the file, before it moved anything
  kReplaceAside,   // inside it, once it moved the old file to its backup name
  kReplaceIn,      // inside it, once the new file took the name too, the old one still aside
  kNewFileMade,    // right after its first temporary was made, still empty
  kNewFileWritten  // right after the first write into its first temporary
};

bool IsOurs(const std::string& name) { return name.starts_with(".tavrolin-"); }

Names OursIn(const test::TempTree& tree) {
  Names ours;
  for (const std::string& name : test::FolderNames(tree.Root())) {
    if (IsOurs(name)) ours.push_back(name);
  }
  return ours;
}

void Move(const std::wstring& from, const std::wstring& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) {
    std::fprintf(stderr, "the replace's own move failed: %lu\n", ::GetLastError());
    ::ExitProcess(1);
  }
}

// Decides each call of the child's walk of `root`, and ends the process at the moment `at`. Asked by
// the walk's own thread alone: the tree's one folder holds few enough files to wait in one stage.
class Dier {
 public:
  Dier(std::string root, At at) : root_(std::move(root)), at_(at) {}

  Outcome Decide(Call call, std::string_view name) {
    if ((at_ == At::kNewFileMade && made_) || (at_ == At::kNewFileWritten && written_)) Die();
    if (call == Call::kOpen && platform::IsTemporaryName(name)) {
      made_ = true;
      temp_ = name;
    }
    written_ = written_ || (made_ && call == Call::kWrite);
    // The system's replace asks the seam on the file's own name, once the new file is complete: the
    // backup name it is given is the walk's next name after the temporary's, the only one in the
    // folder while the replace runs.
    if (call == Call::kRename && name == "a.php" && at_ <= At::kReplaceIn) {
      const std::wstring file = platform::LongPath(root_ + "a.php");
      if (at_ >= At::kReplaceAside) Move(file, platform::LongPath(root_ + NextName(temp_)));
      if (at_ >= At::kReplaceIn) Move(platform::LongPath(root_ + temp_), file);
      Die();
    }
    return {};
  }

 private:
  [[noreturn]] static void Die() {
    ::TerminateProcess(::GetCurrentProcess(), kDied);
    ::ExitProcess(kDied);
  }

  // The name that the walk that named a temporary `temp` gives the one after it.
  static std::string NextName(const std::string& temp) {
    constexpr std::size_t kStem = sizeof ".tavrolin-" - 1;  // then the process, '-', the serial, ".tmp"
    const std::size_t dash = temp.rfind('-');
    const std::uint64_t process = std::stoull(temp.substr(kStem, dash - kStem));
    const std::uint64_t serial = std::stoull(temp.substr(dash + 1, temp.size() - dash - 1 - 4));
    return platform::TemporaryName(process, serial + 1);
  }

  std::string root_;
  At at_;
  bool made_ = false;
  bool written_ = false;
  std::string temp_;
};

// The child's part: only when started by a test below.
TEST(KilledWalkChild, WalksUntilItDies) {
  const std::string at = test::Environment(kDiesAt);
  if (at.empty()) GTEST_SKIP() << "run by the tests of a killed walk";
  const std::string root = test::Environment(kTreeOfChild);
  Dier dier(root, static_cast<At>(std::stoi(at)));
  const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) { return dier.Decide(call, name); });
  test::Walk(root);
  ADD_FAILURE() << "the walk did not die";
}

// Starts this binary again to walk `root` and die at `at`; its exit code.
DWORD WalkInAChildThatDiesAt(const std::string& root, At at) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring command = L"\"" + self + L"\" --gtest_filter=KilledWalkChild.WalksUntilItDies";
  ::SetEnvironmentVariableW(platform::Wide(kDiesAt).c_str(), std::to_wstring(static_cast<int>(at)).c_str());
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
  ::SetEnvironmentVariableW(platform::Wide(kDiesAt).c_str(), nullptr);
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

// The next walk says "Done", every file is new, and nothing of this program's is left.
void ExpectTheNextWalkFinishes(const test::TempTree& tree, const Names& files) {
  std::string said;
  try {
    test::Walk(tree.Root());
  } catch (const platform::Exception& e) {
    said = e.Message();
  }
  EXPECT_EQ(said, "") << "the next walk failed";
  const Names names = test::FolderNames(tree.Root());
  for (const std::string& name : files) {
    ASSERT_EQ(std::ranges::count(names, name), 1) << name << " is gone";
    EXPECT_EQ(tree.Read(name), kNew) << name;
  }
  EXPECT_EQ(OursIn(tree), Names{});
}

struct Cut {
  const char* what;
  At at;
};

void PrintTo(const Cut& cut, std::ostream* os) { *os << cut.what; }

class KilledInTheReplace : public ::testing::TestWithParam<Cut> {};

TEST_P(KilledInTheReplace, TheNextWalkFinishesOrUndoesItFromItsRecord) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  tree.File("notes.txt", kOld);
  ASSERT_EQ(WalkInAChildThatDiesAt(tree.Root(), GetParam().at), kDied);
  const Names left = test::FolderNames(tree.Root());
  // The record names what the replace moved, and was on the disk before it moved anything.
  EXPECT_EQ(std::ranges::count_if(left, [](const std::string& name) { return platform::IsSwapRecordName(name); }), 1)
      << "the swap's record";
  // Cut between its two moves, the replace left no file under the name.
  EXPECT_EQ(std::ranges::count(left, "a.php"), GetParam().at == At::kReplaceAside ? 0 : 1);
  ExpectTheNextWalkFinishes(tree, {"a.php"});
  EXPECT_EQ(tree.Read("notes.txt"), kOld);
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledInTheReplace,
                         ::testing::Values(Cut{"BeforeItMovedAnything", At::kReplace},
                                           Cut{"AfterTheOldFileWentAside", At::kReplaceAside},
                                           Cut{"AfterTheNewFileTookTheName", At::kReplaceIn}),
                         [](const auto& info) { return std::string(info.param.what); });

class KilledWhileMakingANewFile : public ::testing::TestWithParam<Cut> {};

// What such a kill leaves is a temporary that no walk holds any more, of this user's alone: the next
// walk removes it, empty or not, and every file is rewritten.
TEST_P(KilledWhileMakingANewFile, TheNextWalkClearsAwayWhatItLeft) {
  test::TempTree tree;
  for (const char* name : {"a.php", "b.php", "c.php"}) tree.File(name, kOld);
  ASSERT_EQ(WalkInAChildThatDiesAt(tree.Root(), GetParam().at), kDied);
  const Names left = OursIn(tree);
  ASSERT_EQ(left.size(), 1u) << "the temporary it was making";
  EXPECT_TRUE(platform::IsTemporaryName(left.front())) << left.front();
  EXPECT_EQ(tree.Read(left.front()).empty(), GetParam().at == At::kNewFileMade);
  ExpectTheNextWalkFinishes(tree, {"a.php", "b.php", "c.php"});
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledWhileMakingANewFile,
                         ::testing::Values(Cut{"RightAfterItWasMade", At::kNewFileMade},
                                           Cut{"AfterItsFirstWrite", At::kNewFileWritten}),
                         [](const auto& info) { return std::string(info.param.what); });

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// Gives the file at `path` the access list that `sddl` writes out, in place of the one it has.
void SetAccessList(const std::string& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  const std::unique_ptr<void, LocalFreer> hold(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  std::wstring wide = platform::LongPath(path);
  ASSERT_EQ(::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

// A temporary that a running walk holds, as it holds each from the moment it is made, stays; one
// that no walk holds and that is this user's alone goes, empty or not; one that others may write
// stays, and so does a copy kept for the user. The walks choose no file: the leftovers alone are
// at work.
TEST(Leftovers, OnlyTheTemporariesOfThisUserThatNoWalkHoldsAreClearedAway) {
  test::TempTree tree;
  const std::string held = platform::TemporaryName(7, 1), left = platform::TemporaryName(7, 2),
                    empty = platform::TemporaryName(7, 3), shared = platform::TemporaryName(7, 4),
                    kept = platform::KeptCopyName(platform::TemporaryName(7, 5));
  test::Handle running(::CreateFileW(platform::LongPath(tree.Path(held)).c_str(), kTempAccess, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(running.Valid()) << ::GetLastError();
  DWORD done = 0;
  ASSERT_TRUE(::WriteFile(running.Get(), kNew, sizeof kNew - 1, &done, nullptr));
  tree.File(left, kNew);
  tree.File(empty, "");
  tree.File(shared, kNew);
  SetAccessList(tree.Path(shared), L"D:P(A;;FA;;;OW)(A;;FW;;;WD)");
  tree.File(kept, kOld);
  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(OursIn(tree), (Names{held, shared, kept}));
  // Once the walk that held it is gone, it is a leftover too.
  running.Close();
  test::Walk(tree.Root(), "zzz");
  EXPECT_EQ(OursIn(tree), (Names{shared, kept}));
  EXPECT_EQ(tree.Read(kept), kOld);
}

// While a walk looks at a temporary to clear it away, it holds it sharing nothing: no walk can take
// it up again meanwhile (to replace a file with it, or to rename it in), and what it removes is what
// it looked at. Asked at the removal, through the handle it looked through.
TEST(Leftovers, WhileOneIsLookedAtNoWalkCanTakeItUp) {
  test::TempTree tree;
  const std::string left = platform::TemporaryName(7, 1);
  tree.File(left, kNew);
  DWORD taken_up = 0;
  bool removed = false;
  const platform::file_calls::ScopedHook hook([&](Call call, std::string_view) {
    if (call != Call::kRemove || std::exchange(removed, true)) return Outcome{};
    // As the swap by renames opens the new file.
    const test::Handle again(::CreateFileW(platform::LongPath(tree.Path(left)).c_str(), DELETE | SYNCHRONIZE | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    taken_up = again.Valid() ? 0 : ::GetLastError();
    return Outcome{};
  });
  test::Walk(tree.Root(), "zzz");
  ASSERT_TRUE(removed);
  EXPECT_EQ(taken_up, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OursIn(tree), Names{});
}

// A walk lets go of its temporary right before the system's replace, which opens it sharing nothing:
// a second walk that lists the folder in that moment leaves it, by the swap's record that the first
// walk made and holds, and the first walk puts it in place.
TEST(Leftovers, ATemporaryIsNeverClearedAwayInTheMomentBeforeItsReplace) {
  test::TempTree tree;
  tree.File("a.php", kOld);
  bool inner = false;
  Names seen;
  const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
    if (inner || call != Call::kRename || name != "a.php") return Outcome{};
    inner = true;
    seen = OursIn(tree);
    test::Walk(tree.Root(), "zzz");
    return Outcome{};
  });
  test::Walk(tree.Root());
  ASSERT_TRUE(inner);
  ASSERT_EQ(std::ranges::count_if(seen, [](const std::string& name) { return platform::IsTemporaryName(name); }), 1)
      << "the new file, let go of";
  EXPECT_EQ(tree.Read("a.php"), kNew);
  EXPECT_EQ(OursIn(tree), Names{});
}

}  // namespace
}  // namespace win32_killed_walk_test
