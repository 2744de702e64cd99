// The tests' entry on Windows, where the toolchain links every executable with -municode.
#include <gtest/gtest.h>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  // A test that crashes or loses a drive must fail and move on, not wait for someone to close a box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
