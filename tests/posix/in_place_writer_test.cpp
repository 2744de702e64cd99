// A file of two names is written in place. Another program that opens it for writing once the walk
// has read it waits on the walk's read lease; whenever the walk lets go, that program's write must
// be kept and the walk must stop at the file as one in use, never writing over it.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "tests/support/posix/posix.h"

namespace posix_in_place_writer_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;

TEST(AWriterBeforeTheLastLook, AtAFileWrittenInPlaceStopsTheWalkAndItsWriteIsKept) {
  test::TempTree tree;
  tree.File("a.php", "a\nb\n");
  test::HardLink(tree.Path("a.php"), tree.Path("b.txt"));
  const struct stat file = test::Lstat(tree.Path("a.php"));
  std::mutex mutex;  // over the two below: the hook is called from the walk's threads at once
  std::optional<test::AppendingWriter> writer;
  bool waited = false;
  {
    // The first look at the file's attributes comes after the read and before the last look: what
    // a write takes from a file is noted before it is written in place.
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view) {
      if (call != Call::kAttributes) return Outcome{};
      const std::lock_guard lock(mutex);
      if (writer) return Outcome{};
      waited = writer.emplace(tree.Path("a.php")).WaitsInLease(file);
      return Outcome{};
    });
    EXPECT_THROW(test::Walk(tree.Root()), platform::EFOpenError);
  }
  ASSERT_TRUE(writer) << "the walk never looked at the file's attributes";
  writer.reset();
  EXPECT_TRUE(waited) << "the writer's open never reached the walk's lease";
  EXPECT_EQ(tree.Read("a.php"), "a\nb\nlogged\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), (std::vector<std::string>{"a.php", "b.txt"}));
}

}  // namespace
}  // namespace posix_in_place_writer_test
