// Where the rename over a file in one step (FileRenameInfoEx with POSIX semantics) is refused, the
// replace falls back to two renames; wine refuses it always, so the decision is tested by its codes.
#include <gtest/gtest.h>

#include "platform/win32/temp_file.h"
#include "tests/support/win32/win32.h"

namespace win32_rename_over_test {
namespace {

struct Refusal {
  const char* what;
  unsigned long error;
  bool two_steps;  // done in two steps instead; otherwise the replace stops with the error
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class RenameOver : public ::testing::TestWithParam<Refusal> {};

TEST_P(RenameOver, FallsBackToTwoStepsOnlyWhereTheSystemCannotDoIt) {
  EXPECT_EQ(platform::RenameOverRefused(GetParam().error), GetParam().two_steps);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RenameOver,
    ::testing::Values(Refusal{"OlderWindowsOrWine", ERROR_INVALID_PARAMETER, true},
                      Refusal{"FileSystemWithoutPosixSemantics", ERROR_NOT_SUPPORTED, true},
                      Refusal{"FileSystemWithoutTheCall", ERROR_INVALID_FUNCTION, true},
                      Refusal{"AccessDenied", ERROR_ACCESS_DENIED, false},
                      Refusal{"SharingViolation", ERROR_SHARING_VIOLATION, false},
                      Refusal{"Gone", ERROR_FILE_NOT_FOUND, false},
                      Refusal{"DiskFull", ERROR_DISK_FULL, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace win32_rename_over_test
