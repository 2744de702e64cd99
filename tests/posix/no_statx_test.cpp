// A system without statx: an old kernel says it has no such call, and a sandbox whose filter was
// written before the call existed (an old container runtime's) refuses it. The walk works there all
// the same, with the status that fstat gives.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/exceptions.h"
#include "tests/support/posix/posix.h"

namespace posix_no_statx_test {
namespace {

// Makes every later statx of this process fail with `error`, as such a filter does.
bool RefuseStatx(int error) {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

class WithoutStatx : public testing::TestWithParam<int> {};

TEST_P(WithoutStatx, TheWalkRewritesTheTree) {
  test::TempTree tree;
  tree.File("a.php", "a\nb\n");
  tree.Folder("sub");
  tree.File("sub/b.php", "c\n");
  const int code = test::InChild([&] {
    if (!RefuseStatx(GetParam())) return 90;
    return test::WalkTold(tree.Root());
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tree.Read("a.php"), "a\r\nb\r\n");
  EXPECT_EQ(tree.Read("sub/b.php"), "c\r\n");
}

INSTANTIATE_TEST_SUITE_P(Refused, WithoutStatx, testing::Values(ENOSYS, EPERM),
                         [](const auto& info) { return std::string(info.param == ENOSYS ? "NoSuchCall" : "NotPermitted"); });

}  // namespace
}  // namespace posix_no_statx_test
