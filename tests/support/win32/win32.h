// What only the Windows tests need besides the neutral helpers: <windows.h> without the macros that
// break the standard library, and a handle that closes itself.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "tests/support/support.h"

namespace test {

// Owns a handle that CreateFileW gave, and closes it when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (Valid()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The file's attributes (FILE_ATTRIBUTE_*), and setting them.
DWORD AttributesOf(const std::string& path);
void SetAttributes(const std::string& path, DWORD attributes);

// The value of an environment variable, empty when it is not set.
std::string Environment(const std::string& name);

}  // namespace test
