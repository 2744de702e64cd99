#include "platform/posix/temp_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_calls.h"
#include "platform/posix/sys.h"
#include "platform/redo_record.h"

namespace platform {
namespace {

constexpr int kTempTries = 100;

}  // namespace

std::uint64_t ThisProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

TempFile::TempFile(const Folder& folder, mode_t mode, TempNames& names) : folder_(folder), names_(names) {
  // Without a name until it is complete, where the file system can: a kill before then leaves
  // nothing, and a temporary that has a name is locked (below) for as long as its walk lives.
  fd_.Reset(sys::openat(folder_.Handle(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (!fd_.Valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    for (int attempt = 0; attempt < kTempTries && !fd_.Valid(); ++attempt) {
      name_ = names.Next();
      fd_.Reset(sys::openat(folder_.Handle(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!fd_.Valid() && errno != EEXIST) break;
    }
    ours_ = fd_.Valid();
  }
  // Held for as long as the write runs, so that a later walk tells this file from one that a killed
  // walk left, which it removes. Where the file system keeps no locks, none is needed: a file left
  // there is never taken for a leftover.
  if (fd_.Valid()) sys::lock_whole(fd_.Get());
}

int TempFile::GiveName() {
  if (!name_.empty()) return 0;
  std::string self;  // the descriptor's entry in /proc, once the descriptor itself is refused
  for (int attempt = 0; attempt < kTempTries; ++attempt) {
    name_ = names_.Next();
    // The descriptor itself, which a recent kernel lets the program that opened it link (an older
    // one, only a holder of the right to find any file): no path to walk. Where it is refused, its
    // entry in /proc, which any user may link.
    if (self.empty()) {
      if (sys::linkat(fd_.Get(), "", folder_.Handle(), name_.c_str(), AT_EMPTY_PATH) == 0) {
        ours_ = true;
        return 0;
      }
      if (errno != ENOENT) {
        if (errno == EEXIST) continue;
        break;
      }
      self = "/proc/self/fd/" + std::to_string(fd_.Get());
    }
    if (sys::linkat(AT_FDCWD, self.c_str(), folder_.Handle(), name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      ours_ = true;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  name_.clear();
  return -1;
}

void TempFile::StartWriteBack() {
  // Through the seam as the write it carries on; a refusal only leaves the write-back to the sync.
  if (file_calls::Ask(file_calls::Call::kWrite, {}, fd_.Get()).error == 0) {
    ::sync_file_range(fd_.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

// A rename or an exchange may reach the disk before the bytes of the file that it puts in place,
// which a power cut then leaves empty or cut under the name, the old text gone.
bool TempFile::AskSync() const {
  const file_calls::Outcome outcome = file_calls::Ask(file_calls::Call::kSync, {}, fd_.Get());
  if (outcome.error != 0) errno = outcome.error;
  return outcome.error == 0;
}

// The sync itself goes through the seam as well, on the thread that makes it: a test may hold it.
int TempFile::Sync() const { return sys::fsync(fd_.Get()); }

// Tells of a write that failed on the file system since the file was made, as a file's own sync does.
int TempFile::SyncFileSystem() const { return sys::syncfs(fd_.Get()); }

int TempFile::Close() {
  // The lock goes with the last descriptor of the file's description, which must stay open until the
  // file has taken its place. Where the file system's close may tell of a write it deferred, the
  // close is made now, a duplicate keeping the lock; elsewhere the sync that made the file durable
  // has told all there is, and the one descriptor stays.
  if (folder_.Place().synced_whole) return 0;
  holder_.Reset(::dup(fd_.Get()));
  return fd_.Close();
}

TempFile::~TempFile() { Remove(); }

int TempFile::ExchangeWith(const std::string& name) {
  return sys::renameat2(folder_.Handle(), name_.c_str(), folder_.Handle(), name.c_str(), RENAME_EXCHANGE);
}

int TempFile::StatName(struct stat& st) const {
  return sys::fstatat(folder_.Handle(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

int TempFile::RenameTo(const std::string& name) {
  const int result = sys::renameat(folder_.Handle(), name_.c_str(), folder_.Handle(), name.c_str());
  if (result == 0) ours_ = false;
  return result;
}

int TempFile::RenameAside(const std::string& name) {
  return sys::renameat2(folder_.Handle(), name_.c_str(), folder_.Handle(), name.c_str(), RENAME_NOREPLACE);
}

void TempFile::Remove() {
  if (ours_) sys::unlinkat(folder_.Handle(), name_.c_str(), 0);
  ours_ = false;
}

}  // namespace platform
