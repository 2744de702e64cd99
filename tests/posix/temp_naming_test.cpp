// The new file is made without a name and named once it is whole: through its descriptor, or where
// the kernel refuses that (an older one does, to all but a holder of the right to find any file)
// through its entry in /proc; under another name where the one drawn is taken.
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "tests/support/posix/posix.h"

namespace posix_temp_naming_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

struct Refusal {
  const char* what;
  std::vector<int> errors;  // what the first links made say, in turn
  bool rewritten;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class Naming : public testing::TestWithParam<Refusal> {};

TEST_P(Naming, NamesTheNewFileAnotherWayOrLeavesTheFileAsItWas) {
  test::TempTree tree;
  tree.File("a.php", "a\nb\n");
  std::mutex mutex;  // over the one below: the hook is called from the walk's threads at once
  Names tried;
  {
    const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) -> Outcome {
      if (call != Call::kLink) return {};
      const std::lock_guard lock(mutex);
      tried.emplace_back(name);
      return tried.size() <= GetParam().errors.size() ? Outcome{GetParam().errors[tried.size() - 1]} : Outcome{};
    });
    try {
      test::Walk(tree.Root());
      EXPECT_TRUE(GetParam().rewritten) << "done";
    } catch (const platform::EFCreateError&) {
      EXPECT_FALSE(GetParam().rewritten);
    }
  }
  ASSERT_EQ(tried.size(), GetParam().errors.size() + (GetParam().rewritten ? 1 : 0));
  EXPECT_EQ(tree.Read("a.php"), GetParam().rewritten ? "a\r\nb\r\n" : "a\nb\n");
  EXPECT_EQ(test::FolderNames(tree.Root()), Names{"a.php"}) << "no temporary left";
  if (GetParam().errors[0] == EEXIST) {
    EXPECT_NE(tried[0], tried[1]) << "the name taken, another drawn";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, Naming,
    testing::Values(Refusal{"DescriptorRefused", {ENOENT}, true},
                    Refusal{"NameTaken", {EEXIST}, true},
                    Refusal{"NameTakenThenDescriptorRefused", {EEXIST, ENOENT}, true},
                    // Neither way: no /proc, and a kernel that refuses the descriptor.
                    Refusal{"BothRefused", {ENOENT, ENOENT}, false},
                    Refusal{"AFullFolder", {ENOSPC}, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace posix_temp_naming_test
