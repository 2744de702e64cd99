// Another program that opens the file for writing at the last moment, after the walk's last look
// at it and before the new file is swapped in: its open reached the file that was read, and waits
// on the walk's lease to write into it. Its write must land in the file under the name.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/posix/posix.h"

namespace posix_swap_lease_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;

using test::LeaseBreaking;

// The swap is given back, the walk stops at the file as one in use, and the writer's line is in the
// file under the name, the old text kept.
TEST(AWriterAtTheSwap, WaitingOnTheLeaseStopsTheWalkAndItsWriteIsKept) {
  test::TempTree tree;
  tree.File("log.php", "a\nb\n");
  const struct stat file = test::Lstat(tree.Path("log.php"));
  std::thread writer;
  std::atomic<bool> opened = false;
  bool held = false;
  {
    // The exchange of the new file with the old is the first rename onto the file's name.
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
      if (call != Call::kRename || name != "log.php" || writer.joinable()) return Outcome{};
      writer = std::thread([&] {
        const platform::UniqueFd fd(::open(tree.Path("log.php").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        opened = true;
        EXPECT_TRUE(fd.Valid() && ::write(fd.Get(), "logged\n", 7) == 7);
      });
      // The writer's open returns first only where it met no lease; otherwise it waits in the lease
      // until the walk lets go, which the kernel's table shows.
      while (!LeaseBreaking(file) && !opened) std::this_thread::yield();
      held = LeaseBreaking(file);
      return Outcome{};
    });
    try {
      test::Walk(tree.Root());
      ADD_FAILURE() << "done";
    } catch (const platform::EFOpenError& e) {
      EXPECT_EQ(e.Value(), test::InUseFailure(tree.Path("log.php"), EAGAIN));
    }
  }
  ASSERT_TRUE(writer.joinable()) << "no swap";
  writer.join();
  EXPECT_TRUE(held) << "the writer's open never reached the walk's lease";
  EXPECT_EQ(tree.Read("log.php"), "a\nb\nlogged\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), std::vector<std::string>{"log.php"});
}

}  // namespace
}  // namespace posix_swap_lease_test
