// The entry of the POSIX test binaries that have no entry of their own: the process is set up as
// the program's start-up sets it, before any test runs.
#include <gtest/gtest.h>

#include "platform/process_setup.h"

int main(int argc, char** argv) {
  platform::SetUpProcess();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
