// Another program that opens the file for writing at the last moment, after the walk's last look
// at it and before the new file is swapped in: its open reached the file that was read, and waits
// on the walk's lease to write into it. Its write must land in the file under the name.
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "tests/support/posix/posix.h"

namespace posix_swap_lease_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;

// The swap is given back, the walk stops at the file as one in use, and the writer's line is in the
// file under the name, the old text kept.
TEST(AWriterAtTheSwap, WaitingOnTheLeaseStopsTheWalkAndItsWriteIsKept) {
  test::TempTree tree;
  tree.File("log.php", "a\nb\n");
  const struct stat file = test::Lstat(tree.Path("log.php"));
  std::mutex mutex;  // over the two below: the hook is called from the walk's threads at once
  std::optional<test::AppendingWriter> writer;
  bool held = false;
  {
    // The exchange of the new file with the old is the first rename onto the file's name. The
    // writer's open returns first only where it met no lease; otherwise it waits in the lease until
    // the walk lets go.
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
      if (call != Call::kRename || name != "log.php") return Outcome{};
      const std::lock_guard lock(mutex);
      if (writer) return Outcome{};
      held = writer.emplace(tree.Path("log.php")).WaitsInLease(file);
      return Outcome{};
    });
    try {
      test::Walk(tree.Root());
      ADD_FAILURE() << "done";
    } catch (const platform::EFOpenError& e) {
      EXPECT_EQ(e.Value(), test::InUseFailure(tree.Path("log.php"), EAGAIN));
    }
  }
  ASSERT_TRUE(writer) << "no swap";
  writer.reset();
  EXPECT_TRUE(held) << "the writer's open never reached the walk's lease";
  EXPECT_EQ(tree.Read("log.php"), "a\nb\nlogged\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"log.php"});
}

}  // namespace
}  // namespace posix_swap_lease_test
