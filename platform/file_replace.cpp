#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>

#include "platform/exceptions.h"
#include "platform/program_path.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr char kTempStem[] = ".tavrolin-";
constexpr char kTempSuffix[] = ".tmp";  // fixed, so a leftover never ends in a source file's ending
constexpr int kTempTries = 100;

// A temporary file beside a file, made with the file's mode (the umask applies), that removes itself
// unless it was renamed into place. Its name need not be secret: O_EXCL never opens what is there.
// Near the system's path limit, where the temporary's longer name would not fit, it is named relative
// to its folder, so that any file that could be read can be written back.
class TempFile {
 public:
  TempFile(const std::string& beside, mode_t mode, pid_t pid, std::uint64_t& serial) {
    std::string folder = ExtractFilePath(beside);
    constexpr std::size_t kNumbers = 10 + 1 + 20;  // the process id, '-' and the serial, at their longest
    const std::size_t leaf_length = sizeof kTempStem + kNumbers + sizeof kTempSuffix;
    if (folder.size() + leaf_length >= PATH_MAX) {
      folder_fd_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!folder_fd_.Valid()) return;
      folder.clear();
    }
    for (int attempt = 0; attempt < kTempTries && !fd_.Valid(); ++attempt) {
      name_ = folder + kTempStem + std::to_string(pid) + '-' + std::to_string(serial++) + kTempSuffix;
      fd_.Reset(::openat(Folder(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!fd_.Valid() && errno != EEXIST) break;
    }
    created_ = fd_.Valid();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (created_ && !committed_) ::unlinkat(Folder(), name_.c_str(), 0);
  }

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  int Close() { return fd_.Close(); }
  int RenameTo(const std::string& path) {
    const int result = ::renameat(Folder(), name_.c_str(), AT_FDCWD, path.c_str());
    committed_ = result == 0;
    return result;
  }

 private:
  int Folder() const { return folder_fd_.Valid() ? folder_fd_.Get() : AT_FDCWD; }

  UniqueFd folder_fd_;
  std::string name_;
  UniqueFd fd_;
  bool created_ = false;  // by us: a name that was there already is never removed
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

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

FileReplacer::FileReplacer()
    : pid_(::getpid()),
      uid_(::geteuid()),
      gid_(::getegid()),
      umask_(CurrentUmask()),
      temp_serial_(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
  struct stat st;
  if (::stat("/proc/self/exe", &st) == 0) protected_ = FileId{st.st_dev, st.st_ino};
}

bool FileReplacer::FolderSetsGroup(const std::string& folder) {
  if (folder != group_folder_ || group_folder_.empty()) {
    struct stat st;
    group_folder_ = folder;
    group_folder_sets_group_ = ::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 ||
                               ((st.st_mode & S_ISGID) != 0 && st.st_gid != gid_);
  }
  return group_folder_sets_group_;
}

// Returns false, having changed nothing, when the file's owner or group cannot be given to a new file.
bool FileReplacer::WriteThroughTemp(const std::string& path, std::string_view bytes, const struct stat* old) {
  const mode_t mode = old != nullptr ? old->st_mode & 07777 : 0666;
  TempFile temp(path, mode & 0777, pid_, temp_serial_);
  if (!temp.Valid()) throw FileCreateError(path, errno);
  if (old != nullptr) {
    // A new file is ours, in our group or its folder's: only a file of another owner or group, or a
    // folder that hands out its own group, needs the owner given back.
    if ((old->st_uid != uid_ || old->st_gid != gid_ || FolderSetsGroup(ExtractFilePath(path))) &&
        ::fchown(temp.Fd(), old->st_uid, old->st_gid) != 0) {
      if (errno == EPERM) return false;
      throw FileCreateError(path, errno);
    }
    // The umask may have taken bits, and special bits are given only by chmod (a change of owner also
    // clears the set-user and set-group bits).
    if (((mode & umask_) != 0 || (mode & 07000) != 0) && ::fchmod(temp.Fd(), mode) != 0) {
      throw FileCreateError(path, errno);
    }
  }
  if (!WriteAll(temp.Fd(), bytes) || temp.Close() != 0) throw StreamWriteError();
  if (temp.RenameTo(path) != 0) throw FileCreateError(path, errno);
  return true;
}

void FileReplacer::Replace(const std::string& path, std::string_view bytes, const struct stat* known) {
  struct stat old;
  if (known != nullptr) {
    old = *known;
  } else if (::lstat(path.c_str(), &old) != 0) {
    if (errno != ENOENT) throw FileCreateError(path, errno);
    WriteThroughTemp(path, bytes, nullptr);
    return;
  }
  if (S_ISLNK(old.st_mode)) throw FileCreateError(path, ELOOP);
  if (S_ISDIR(old.st_mode)) throw FileCreateError(path, EISDIR);
  if (!S_ISREG(old.st_mode)) throw FileCreateError(path, ENXIO);
  if (protected_ && protected_->device == old.st_dev && protected_->inode == old.st_ino) {
    throw FileCreateError(path, ETXTBSY);
  }
  // The rename below needs only the folder's permission, so the file's own is checked here: a file
  // nobody may write is read-only for root too.
  if ((old.st_mode & 0222) == 0) throw FileCreateError(path, EACCES);
  if (uid_ != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) throw FileCreateError(path, errno);
  if (old.st_nlink > 1 || !WriteThroughTemp(path, bytes, &old)) WriteInPlace(path, bytes);
}

}  // namespace platform
