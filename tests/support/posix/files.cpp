// The system-neutral helpers over POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/posix/posix.h"
#include "tests/support/support.h"

namespace test {
namespace {

// Every helper here reports a failed call by throwing std::runtime_error with the call and path,
// so a test stops at the setup step that failed instead of checking return codes.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

// What the POSIX backend raises: read-only is the tool's own refusal, which root meets too, and the
// protected file is refused as the kernel refuses a write to a running program.
const SystemCodes kCodes{ENOENT, EISDIR, EACCES, ETXTBSY, EAGAIN, EAGAIN, ENOMEM};

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills the six X characters in place,
  // hence the string's own buffer, and root_ keeps a trailing slash so Path can append a name.
  std::string name = std::string(base != nullptr && *base ? base : "/tmp") + "/tavrolin-test-XXXXXX";
  Check(::mkdtemp(name.data()) != nullptr, "mkdtemp");
  root_ = name + "/";
}

TempTree::TempTree(const std::string& parent) {
  std::string name = parent;
  if (name.empty() || name.back() != '/') name += '/';
  name += "tavrolin-test-XXXXXX";
  Check(::mkdtemp(name.data()) != nullptr, "mkdtemp in " + parent);
  root_ = name + "/";
}

TempTree::~TempTree() { RemoveTree(root_); }

void TempTree::Folder(const std::string& relative) const {
  // Throws when the folder exists already or its parent does not.
  Check(::mkdir(Path(relative).c_str(), 0755) == 0, "mkdir " + relative);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Check(static_cast<bool>(out), "open " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(out), "write " + path);
}

std::string ReadFile(const std::string& path) {
  // Whole reads of the file's size: tests read files of hundreds of MiB, also in sanitized builds.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0, "read " + path);
  std::string bytes;
  struct stat st;
  // One byte beyond the size gives the final read, which returns 0, room without growing: a
  // 10-byte file fills 10 of 11 bytes, the next read gives 0, and the string is cut back to 10.
  // When fstat fails the string starts empty and the first pass grows it to 4096.
  if (::fstat(fd, &st) == 0) bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) {
      ::close(fd);
      Check(n == 0, "read " + path);
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  Check(dir != nullptr, "opendir " + folder);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order, so the names are sorted for tests to compare.
  std::sort(names.begin(), names.end());
  return names;
}

void MakeReadOnly(const std::string& path) { Check(::chmod(path.c_str(), 0444) == 0, "chmod " + path); }

void HardLink(const std::string& existing, const std::string& new_name) {
  Check(::link(existing.c_str(), new_name.c_str()) == 0, "link " + new_name);
}

platform::FileId IdOf(const std::string& path) {
  // Lstat, so a symbolic link yields its own device and inode, not its target's.
  const struct stat st = Lstat(path);
  return platform::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace test
