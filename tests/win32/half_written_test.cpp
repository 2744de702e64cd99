// A file of two names is written in place through its redo record, in pieces of 1 MiB. A write that
// stops between two pieces leaves the file half new, at its old length, and the record whole: the
// next walk must finish the file from the record, not take the half-new file for a text of its own.
// The file was last written long before, as most files were: a system that tells a file's creation
// by its last write (wine does) tells a file that any piece has reached apart from the one the
// record noted.
#include <gtest/gtest.h>

#include <atomic>

#include <string>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/line_breaks.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace win32_half_written_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;

// Three pieces and a little: lines of 64 bytes with a lone LF each.
std::string OldText() {
  std::string text;
  const std::string line = std::string(63, 'x') + "\n";
  while (text.size() < (std::size_t{3} << 20) + 100) text += line;
  return text;
}

// The file as a file written a year before the walk is.
void WrittenLongAgo(const std::string& path) {
  const test::Handle file(::CreateFileW(platform::Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.Valid()) << ::GetLastError();
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= 365ULL * 24 * 3600 * 10'000'000;
  const FILETIME then{t.LowPart, t.HighPart};
  ASSERT_TRUE(::SetFileTime(file.Get(), &then, &then, &then)) << ::GetLastError();
}

// The writes of a walk, by their number from 1, fail from `failing` on.
TEST(HalfWritten, TheNextWalkFinishesAFileWrittenInPlaceThatAFailedWriteLeftHalfNew) {
  const std::string old = OldText();
  const std::string fresh = platform::AdjustLineBreaksReference(old);
  bool half_new_seen = false;
  for (int failing = 2; failing <= 12; ++failing) {
    const std::string when = "writes failing from the " + std::to_string(failing) + "th on";
    test::TempTree tree;
    tree.File("big.php", old);
    test::HardLink(tree.Path("big.php"), tree.Path("big.txt"));
    WrittenLongAgo(tree.Path("big.php"));
    std::atomic<int> writes = 0;  // counted on any of the walk's threads
    bool failed = false;
    {
      const platform::file_calls::ScopedHook hook([&](Call call, std::string_view) {
        if (call == Call::kWrite && ++writes >= failing) return Outcome{ERROR_WRITE_FAULT};
        return Outcome{};
      });
      try {
        test::Walk(tree.Root());
      } catch (const platform::Exception&) {
        failed = true;
      }
    }
    const std::string left = tree.Read("big.php");
    half_new_seen = half_new_seen || (left != old && left != fresh);
    if (!failed) {
      EXPECT_EQ(left, fresh) << when << ": the walk said Done";
    }
    test::Walk(tree.Root());
    EXPECT_TRUE(tree.Read("big.php") == fresh) << when << ": the next walk left " << tree.Read("big.php").size()
                                               << " bytes, not the " << fresh.size() << " of the new text";
    EXPECT_EQ(test::IdOf(tree.Path("big.php")), test::IdOf(tree.Path("big.txt"))) << when;
  }
  EXPECT_TRUE(half_new_seen) << "no failure left the file half new: the case is not reached";
}

}  // namespace
}  // namespace win32_half_written_test
