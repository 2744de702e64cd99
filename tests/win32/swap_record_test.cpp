// A swap by two renames that a kill cut, as its record finds it: the next walk that lists the folder
// puts the new file under the name where the name is free, the old one where only that is left, and
// removes what the record provably names and is done with, then the record; nothing under a name
// that stands for a file is touched, and a record that is not this user's own, whole, changes
// nothing. Each state is made by hand from the files that a swap of a.php names, as each moment of
// the swap leaves them.
#include "platform/win32/swap_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/file_io.h"
#include "platform/own_names.h"
#include "platform/redo_record.h"
#include "platform/system_error.h"
#include "platform/win32/file_status.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace win32_swap_record_test {
namespace {

using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;  // every name in the folder, with what it holds

constexpr char kOld[] = "one\ntwo\n";
constexpr char kNew[] = "one\r\ntwo\r\n";
constexpr char kTheirs[] = "another program's\n";
constexpr char kRewritten[] = "ONE\r\nTWO\r\n";  // as long as kNew
// The walks here choose no file: the record alone is at work.
constexpr char kNoEnding[] = "zzz";

const std::string kAside = platform::TemporaryName(7, 1);
const std::string kTemp = platform::TemporaryName(7, 2);

void Move(const test::TempTree& tree, const std::string& from, const std::string& to) {
  ASSERT_TRUE(::MoveFileExW(platform::LongPath(tree.Path(from)).c_str(), platform::LongPath(tree.Path(to)).c_str(), 0))
      << from << " to " << to << ": " << ::GetLastError();
}

void Remove(const test::TempTree& tree, const std::string& name) {
  ASSERT_TRUE(::DeleteFileW(platform::LongPath(tree.Path(name)).c_str())) << name << ": " << ::GetLastError();
}

platform::FileStatus StatusOf(const test::TempTree& tree, const std::string& name) {
  const platform::UniqueHandle file = platform::OpenPath(platform::LongPath(tree.Path(name)), FILE_READ_ATTRIBUTES,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  platform::FileStatus status;
  EXPECT_TRUE(file.Valid() && platform::StatusOf(file.Get(), status)) << name << ": " << ::GetLastError();
  return status;
}

Files FilesIn(const test::TempTree& tree) {
  Files files;
  for (const std::string& name : test::FolderNames(tree.Root())) files[name] = tree.Read(name);
  return files;
}

// The swap of a.php, its old text under its name and its new text in the temporary, with its record
// beside them, complete, as a kill right after the record took its name leaves them. Returns the
// record's name.
std::string LeaveSwap(const test::TempTree& tree) {
  tree.File("a.php", kOld);
  tree.File(kTemp, kNew);
  const platform::Folder folder = platform::Folder::AtPath(tree.Root());
  const platform::FileStatus old = StatusOf(tree, "a.php"), made = StatusOf(tree, kTemp);
  const platform::Swap swap{"a.php", kAside, kTemp, platform::SwappedFileOf(old), platform::SwappedFileOf(made),
                            made.size, made.changed};
  platform::SwapRecord record(folder, swap, tree.Path("a.php"));
  EXPECT_EQ(record.Failed(), std::nullopt);
  record.Keep();
  return platform::SwapRecordName(swap.old_file.id.file);
}

// Another program writes into the new file, and puts its write time back.
void WriteKeepingItsTime(const test::TempTree& tree) {
  const test::Handle file(::CreateFileW(platform::LongPath(tree.Path(kTemp)).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.Valid()) << ::GetLastError();
  FILETIME written;
  DWORD done = 0;
  ASSERT_TRUE(::GetFileTime(file.Get(), nullptr, nullptr, &written)) << ::GetLastError();
  ASSERT_TRUE(::WriteFile(file.Get(), kRewritten, sizeof kRewritten - 1, &done, nullptr) && done == sizeof kRewritten - 1);
  ASSERT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &written)) << ::GetLastError();
}

// Gives the file `name` the creation time `created`: as Windows does; under wine, whose creation time
// is the file's write time where the file system keeps none, through that.
void GiveCreationTime(const test::TempTree& tree, const std::string& name, std::int64_t created) {
  const test::Handle file(::CreateFileW(platform::LongPath(tree.Path(name)).c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.Valid()) << ::GetLastError();
  const auto time = static_cast<std::uint64_t>(created);
  const FILETIME given{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
  ASSERT_TRUE(::SetFileTime(file.Get(), &given, nullptr, &given)) << ::GetLastError();
  ASSERT_EQ(StatusOf(tree, name).created, created) << "the creation time did not take";
}

// What the next walk says.
enum class Says {
  kDone,
  // The old file is back under its name, after the walk's listing: the walk says so, not "Done".
  kPutBack,
  // Another file took the name, or nothing has it and the new file was written since: the text the
  // swap holds of the file is kept under a name that no walk clears away, "kept", and the walk says
  // where, with the code for a name that is taken, or for a file changed meanwhile.
  kKeptBesideAnother,
  kKeptBesideNothing,
};

struct Left {
  const char* what;
  std::function<void(const test::TempTree&)> then;  // what happened after the record was complete
  Files after;                                       // what the next walk leaves
  Says says = Says::kDone;
};

const std::string kKept = platform::KeptCopyName(kAside);
const std::string kKeptNew = platform::KeptCopyName(kTemp);

void PrintTo(const Left& left, std::ostream* os) { *os << left.what; }

class CutSwap : public ::testing::TestWithParam<Left> {};

TEST_P(CutSwap, TheNextWalkFinishesOrUndoesItFromItsRecord) {
  test::TempTree tree;
  const std::string record = LeaveSwap(tree);
  GetParam().then(tree);
  if (HasFatalFailure()) return;
  ASSERT_EQ(std::ranges::count(test::FolderNames(tree.Root()), record), 1) << "the record is left";
  platform::Failure failure;
  std::string message;
  try {
    test::Walk(tree.Root(), kNoEnding);
  } catch (const platform::EStreamError& e) {
    failure = e.Value();
    message = e.Message();
  }
  const std::string file = tree.Path("a.php");
  switch (GetParam().says) {
    case Says::kDone: EXPECT_EQ(failure, platform::Failure{}) << message; break;
    case Says::kPutBack: EXPECT_EQ(failure, test::ChangedFailure(file, ERROR_FILE_INVALID)); break;
    case Says::kKeptBesideAnother:
    case Says::kKeptBesideNothing: {
      EXPECT_EQ(failure, test::CreateFailure(file, GetParam().says == Says::kKeptBesideAnother ? ERROR_FILE_EXISTS
                                                                                               : ERROR_FILE_INVALID));
      const std::string& kept = GetParam().after.begin()->first;
      EXPECT_TRUE(kept.starts_with(".tavrolin-kept-")) << kept;
      EXPECT_TRUE(message.ends_with("\"" + tree.Path(kept) + "\"")) << message;
      break;
    }
  }
  EXPECT_EQ(FilesIn(tree), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    States, CutSwap,
    ::testing::Values(
        // The swap never began: the new file goes, the old one stays under its name.
        Left{"KilledAfterTheRecord", [](const test::TempTree&) {}, Files{{"a.php", kOld}}},
        // ... but for a new file written since, which is not only this program's any more. It is still
        // the file the record names: a write leaves a file's creation time as it was on Windows, and,
        // with its write time put back, under wine too.
        Left{"KilledAfterTheRecordAndTheNewFileWrittenSince", WriteKeepingItsTime, Files{{kTemp, kRewritten}, {"a.php", kOld}}},
        // No file under the name: the new one takes it, and the old one goes.
        Left{"KilledAfterTheFirstRename", [](const test::TempTree& tree) { Move(tree, "a.php", kAside); },
             Files{{"a.php", kNew}}},
        Left{"KilledAfterTheSecondRename",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               Move(tree, kTemp, "a.php");
             },
             Files{{"a.php", kNew}}},
        // ... where the system gave the new file the old one's creation time with the name, as NTFS
        // and FAT do for a name taken again within seconds (under wine, a file's write time makes
        // its creation time).
        Left{"KilledAfterTheSecondRenameThatGaveTheNewFileTheOldOnesCreationTime",
             [](const test::TempTree& tree) {
               const std::int64_t created = StatusOf(tree, "a.php").created;
               Move(tree, "a.php", kAside);
               Move(tree, kTemp, "a.php");
               GiveCreationTime(tree, "a.php", created);
             },
             Files{{"a.php", kNew}}},
        Left{"KilledAfterTheOldFileWent",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               Move(tree, kTemp, "a.php");
               Remove(tree, kAside);
             },
             Files{{"a.php", kNew}}},
        // Only the old file is left: it goes back under its name, and the walk, which did not list
        // it, stops there.
        Left{"NewFileGone",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               Remove(tree, kTemp);
             },
             Files{{"a.php", kOld}}, Says::kPutBack},
        // ... and so it does where the new file was written since, even at its length: it is not only
        // this program's any more, and stays where it is.
        Left{"NewFileWrittenSince",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               test::WriteFile(tree.Path(kTemp), kRewritten);
             },
             Files{{kTemp, kRewritten}, {"a.php", kOld}}, Says::kPutBack},
        // Another program put a file under the name meanwhile: it stays, and so does the old text
        // beside it, under a name that no walk takes for a leftover temporary once the record is
        // gone; only the new file, which is this program's own, goes.
        Left{"NameTakenByAnotherFile",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               tree.File("a.php", kTheirs);
             },
             Files{{kKept, kOld}, {"a.php", kTheirs}}, Says::kKeptBesideAnother},
        // ... where the old text is gone too, the new one is kept so.
        Left{"NameTakenByAnotherFileAndTheOldOneGone",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               Remove(tree, kAside);
               tree.File("a.php", kTheirs);
             },
             Files{{kKeptNew, kNew}, {"a.php", kTheirs}}, Says::kKeptBesideAnother},
        // Nothing under the name, the old text gone and the new one written since: it is all that is
        // left of the file, not only this program's, and it is kept so too.
        Left{"NothingButTheNewFileWrittenSince",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               Remove(tree, kAside);
               WriteKeepingItsTime(tree);
             },
             Files{{kKeptNew, kRewritten}}, Says::kKeptBesideNothing},
        // The names hold other files than the record names, made after those were removed, so that
        // they may have got their numbers: nothing is renamed or removed.
        Left{"OtherFilesUnderItsNames",
             [](const test::TempTree& tree) {
               Move(tree, "a.php", kAside);
               Remove(tree, kAside);
               Remove(tree, kTemp);
               tree.File(kAside, kTheirs);
               tree.File(kTemp, kTheirs);
             },
             Files{{kAside, kTheirs}, {kTemp, kTheirs}}}),
    [](const auto& info) { return std::string(info.param.what); });

// A record that this user cannot be sure it alone wrote (here one with a second name, which anybody
// who may add names to the folder could have given it) is believed in nothing: it and every file
// stay as they are. Nor is a file under a record's name that is no record, whatever its ending.
TEST(SwapRecord, OneThatIsNotOursAloneOrNotWholeChangesNothingAndIsNeverRewritten) {
  {
    test::TempTree tree;
    const std::string record = LeaveSwap(tree);
    Move(tree, "a.php", kAside);
    test::HardLink(tree.Path(record), tree.Path("link"));
    const Files before = FilesIn(tree);
    test::Walk(tree.Root(), kNoEnding);
    EXPECT_EQ(FilesIn(tree), before);
  }
  {
    test::TempTree tree;
    const std::string record = platform::SwapRecordName(123);
    tree.File(record, "no record\n");
    tree.File(record + ".part", "no record\n");
    test::Walk(tree.Root(), "123");
    test::Walk(tree.Root(), "art");
    EXPECT_EQ(FilesIn(tree), (Files{{record, "no record\n"}, {record + ".part", "no record\n"}}));
  }
}

// A kill while the record was made leaves its part, or the record under its own name before it is
// whole (it takes its name empty, and is written there): its swap moved nothing, and the next walk
// removes it.
TEST(SwapRecord, OneThatAKillLeftBeforeItWasWholeIsRemoved) {
  for (const bool named : {false, true}) {
    for (const std::string_view begun : {std::string_view(), std::string_view("tavrolin swap 1\0", 16)}) {
      test::TempTree tree;
      tree.File("a.php", kOld);
      const std::string record = platform::SwapRecordName(test::IdOf(tree.Path("a.php")).file);
      const std::string name = named ? record : record + ".part";
      {
        const platform::Folder folder = platform::Folder::AtPath(tree.Root());
        const platform::UniqueHandle made = platform::CreateNewFile(folder, name);
        ASSERT_TRUE(made.Valid()) << ::GetLastError();
        ASSERT_TRUE(platform::WriteAll(made.Get(), begun));
      }
      test::Walk(tree.Root(), kNoEnding);
      EXPECT_EQ(FilesIn(tree), (Files{{"a.php", kOld}})) << name << ", " << begun.size() << " bytes";
    }
  }
}

// The rename that finishes the swap fails: the walk stops with the box, changes nothing, and leaves
// the record, from which a later walk finishes the swap.
TEST(SwapRecord, AFinishThatFailsStopsTheWalkAndKeepsTheRecord) {
  test::TempTree tree;
  LeaveSwap(tree);
  Move(tree, "a.php", kAside);
  const Files before = FilesIn(tree);
  {
    const platform::file_calls::ScopedHook hook([](platform::file_calls::Call call, std::string_view name) {
      return platform::file_calls::Outcome{call == platform::file_calls::Call::kRename && name == "a.php" ? ERROR_ACCESS_DENIED : 0};
    });
    try {
      test::Walk(tree.Root(), kNoEnding);
      ADD_FAILURE() << "no failure";
    } catch (const platform::EFCreateError& e) {
      EXPECT_EQ(e.Value(), test::CreateFailure(tree.Path("a.php"), ERROR_ACCESS_DENIED));
    }
  }
  EXPECT_EQ(FilesIn(tree), before);
  test::Walk(tree.Root(), kNoEnding);
  EXPECT_EQ(FilesIn(tree), (Files{{"a.php", kNew}}));
}

}  // namespace
}  // namespace win32_swap_record_test
