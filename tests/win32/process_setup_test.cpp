// What the process sets once at its start, on Windows: no library loaded by name comes from the
// program's folder, the top of a tree that others may write into.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "platform/process_setup.h"
#include "platform/program_path.h"
#include "platform/win32/windows.h"

namespace process_setup_test {
namespace {

TEST(ProcessSetUp, LoadsNoLibraryByNameFromTheProgramsFolder) {
  const std::string beside = platform::ExtractFilePath(platform::ProgramPath()) + "tavrolin_planted.dll";
  ASSERT_NE(::GetFileAttributesA(beside.c_str()), INVALID_FILE_ATTRIBUTES) << "the planted library is beside the tests";
  platform::SetUpProcess();
  const HMODULE planted = ::LoadLibraryW(L"tavrolin_planted.dll");
  EXPECT_EQ(planted, nullptr) << "a library beside the program was loaded by its name";
  if (planted != nullptr) ::FreeLibrary(planted);
  // The system's own libraries are still found by name.
  const HMODULE system = ::LoadLibraryW(L"version.dll");
  EXPECT_NE(system, nullptr) << ::GetLastError();
  if (system != nullptr) ::FreeLibrary(system);
}

}  // namespace
}  // namespace process_setup_test
