/*
 * Answers what an open handle or a path names on POSIX: fstat for a handle and lstat for a path.
 * Each result becomes the file layer's device-and-inode FileId, and a failed call gives nothing.
 */
#include <sys/stat.h>

#include "tests/support/power_cut.h"

namespace test {
namespace {

platform::FileId IdOf(const struct stat& st) {
  return platform::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileLook> LookAtHandle(platform::file_calls::HandleId handle) {
  struct stat st;
  if (::fstat(static_cast<int>(handle), &st) != 0) return std::nullopt;
  return FileLook{IdOf(st), S_ISDIR(st.st_mode)};
}

std::optional<platform::FileId> LookAtPath(const std::string& path) {
  struct stat st;
  // lstat looks at a symbolic link itself, not at the file it points to.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

}  // namespace test
