#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exceptions.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr char kTempStem[] = ".tavrolin-XXXXXX";
constexpr char kTempSuffix[] = ".tmp";  // fixed, so a leftover never ends in a source file's ending

// A temporary file that removes itself unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(const std::string& beside) {
    const std::size_t slash = beside.rfind('/');
    name_ = (slash == std::string::npos ? std::string() : beside.substr(0, slash + 1)) + kTempStem + kTempSuffix;
    fd_.Reset(::mkostemps(name_.data(), sizeof kTempSuffix - 1, O_CLOEXEC));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!committed_) ::unlink(name_.c_str());
  }

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  const std::string& Name() const { return name_; }
  int Close() { return fd_.Close(); }
  void Committed() { committed_ = true; }

 private:
  std::string name_;
  UniqueFd fd_;
  bool committed_ = false;
};

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void WriteInPlace(const std::string& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) throw FileCreateError(path, errno);
  // Reserving first makes a full disk fail before the first byte changes. A file system that cannot
  // reserve at all still gets the write; it is then no worse than any other program's save.
  if (!bytes.empty()) {
    const int reserved = ::posix_fallocate(fd.Get(), 0, static_cast<off_t>(bytes.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) throw StreamWriteError();
  }
  if (!WriteAll(fd.Get(), bytes) || ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0 ||
      fd.Close() != 0) {
    throw StreamWriteError();
  }
}

// Returns false, having changed nothing, when the file's owner or group cannot be given to a new file.
bool WriteThroughTemp(const std::string& path, std::string_view bytes, const struct stat* old) {
  TempFile temp(path);
  if (!temp.Valid()) throw FileCreateError(path, errno);
  if (old != nullptr && ::fchown(temp.Fd(), old->st_uid, old->st_gid) != 0) {
    if (errno == EPERM) return false;
    throw FileCreateError(path, errno);
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  const mode_t mode = old != nullptr ? old->st_mode & 07777 : 0666 & ~CurrentUmask();
  if (::fchmod(temp.Fd(), mode) != 0) throw FileCreateError(path, errno);
  if (!WriteAll(temp.Fd(), bytes) || temp.Close() != 0) throw StreamWriteError();
  if (::rename(temp.Name().c_str(), path.c_str()) != 0) throw FileCreateError(path, errno);
  temp.Committed();
  return true;
}

}  // namespace

Writer Writer::OfThisProcess() {
  Writer writer{::geteuid(), ::getegid(), std::nullopt};
  struct stat st;
  if (::stat("/proc/self/exe", &st) == 0) writer.own_executable = FileId{st.st_dev, st.st_ino};
  return writer;
}

void ReplaceFileContent(const std::string& path, std::string_view bytes, const Writer& writer) {
  struct stat old;
  if (::lstat(path.c_str(), &old) != 0) {
    if (errno != ENOENT) throw FileCreateError(path, errno);
    WriteThroughTemp(path, bytes, nullptr);
    return;
  }
  if (S_ISLNK(old.st_mode)) throw FileCreateError(path, ELOOP);
  if (S_ISDIR(old.st_mode)) throw FileCreateError(path, EISDIR);
  if (!S_ISREG(old.st_mode)) throw FileCreateError(path, ENXIO);
  if (writer.own_executable && writer.own_executable->device == old.st_dev &&
      writer.own_executable->inode == old.st_ino) {
    throw FileCreateError(path, ETXTBSY);
  }
  // The rename below needs only the folder's permission, so the file's own is checked here: a file
  // nobody may write is read-only for root too.
  if ((old.st_mode & 0222) == 0) throw FileCreateError(path, EACCES);
  if (writer.uid != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    throw FileCreateError(path, errno);
  }
  if (old.st_nlink > 1 || !WriteThroughTemp(path, bytes, &old)) WriteInPlace(path, bytes);
}

}  // namespace platform
