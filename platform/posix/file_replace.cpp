#include "platform/file_replace.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <fstream>
#include <optional>
#include <string>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/in_place.h"
#include "platform/paths.h"
#include "platform/redo_record.h"
#include "platform/posix/file_attributes.h"
#include "platform/posix/temp_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/sys.h"

namespace platform {
namespace {

// Read where the system tells it, since the only call that gives it sets it too: for the moment
// between setting and setting back, a file another thread made would take no umask at all.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  const mode_t mask = ::umask(0);  // a kernel too old to tell: the only way there is
  ::umask(mask);
  return mask;
}

// Whether `out`, what the name now holds, is the file that was read, and that file still holds the
// bytes that were read: the swap itself changes the file's ctime, but a write changes its size or
// its mtime. The name proves which file it is; its state is the held descriptor's, since a file
// system that keeps a copy of each name's status (FUSE) may show an old one for a name.
bool StillAsRead(const struct stat& out, const SourceFile& source) {
  if (!source.IsTheFile(out)) return false;
  // A lease that still stands says that nobody opened the file for writing: a writer that opened the
  // name after the last look, and before the swap, waits for the lease to be let go, and would then
  // write into the file swapped out. Without a lease the held descriptor's state tells.
  if (source.Held()) return source.StillHeld();
  const struct stat& read = source.Status();
  struct stat held;
  return sys::fstat(source.Handle(), &held) == 0 && held.st_size == read.st_size &&
         held.st_mtim.tv_sec == read.st_mtim.tv_sec && held.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
}

// Swaps the new file in, then looks at what it swapped out: only the file that was read, as it was
// read, may go. A save that another program renamed over the name at the last moment is swapped
// back, and so is a file written since the last look, as a file that gives no lease can be.
// False, having changed nothing, where the name is a mount point of its own, as a file that a
// container is given is: only its bytes can change.
bool SwapIn(TempFile& temp, const SourceFile& source) {
  const FileRef& file = source.Ref();
  if (temp.ExchangeWith(file.name) != 0) {
    if (errno == EBUSY) return false;
    if (errno != EINVAL) throw FileCreateError(file.path, errno);
    // A file system that cannot swap: the look just made has to do.
    if (temp.RenameTo(file.name) != 0) {
      if (errno == EBUSY) return false;
      throw FileCreateError(file.path, errno);
    }
    return true;
  }
  struct stat out;
  if (temp.StatName(out) != 0 || !StillAsRead(out, source)) {
    // What went out is another program's: it goes back under its name, over the new text if the
    // swap back fails, and is never removed. Where neither works it stays where the swap put it,
    // and the box says where.
    temp.Disown();
    if (temp.ExchangeWith(file.name) == 0) {
      temp.Adopt();
    } else if (temp.RenameTo(file.name) != 0) {
      throw FileOpenError(ExtractFilePath(file.path) + temp.Name(), errno);
    }
    throw FileInUseError(file.path);
  }
  temp.Remove();
  return true;
}

// What a folder does to the files made in it; looked at once a folder.
struct FolderTraits {
  FileId folder;
  bool sets_group = false;  // they take its group rather than this process's
  bool gives_list = false;  // they take an access list from its default one
  bool syncs_whole = false;  // its file system is made durable as a whole by one call, journal and disk
};

// The file systems whose sync as a whole writes every file's data, commits the journal and flushes
// the disk's cache, as a file's own sync does for it. Others (FUSE, network file systems) may sync
// less than a file's own sync would.
bool SyncsWhole(int folder) {
  struct statfs fs;
  if (sys::fstatfs(folder, &fs) != 0) return false;
  constexpr decltype(fs.f_type) kWhole[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, TMPFS_MAGIC};
  return std::ranges::find(kWhole, fs.f_type) != std::end(kWhole);
}

}  // namespace

struct FileReplacer::State {
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  mode_t umask = CurrentUmask();
  TempNames names;
  std::optional<FolderTraits> traits;

  const FolderTraits& TraitsOf(const Folder& folder) {
    if (!traits || traits->folder != folder.Id()) {
      struct stat st;
      FolderTraits next{folder.Id()};
      next.sets_group = sys::fstat(folder.Handle(), &st) != 0 || ((st.st_mode & S_ISGID) != 0 && st.st_gid != gid);
      next.gives_list = FolderGivesAccessList(folder.Handle());
      next.syncs_whole = SyncsWhole(folder.Handle());
      traits = next;
    }
    return *traits;
  }
};

namespace {

// A write in place takes from the file what any write takes: it is noted first and given back to
// the written file, found again by its name and known by its identity.
void WriteInPlaceGivingBack(SourceFile& source, const Content& bytes);

// The new file, complete and on its way to the disk, not yet named.
class PreparedSwap final : public PreparedReplace {
 public:
  PreparedSwap(const Folder& folder, mode_t mode, TempNames& names, bool together)
      : temp_(folder, mode, names), together_(together) {}
  TempFile& Temp() { return temp_; }

  bool BeginDurable() override { return temp_.AskSync(); }
  bool MakeDurable() override { return (together_ ? temp_.SyncFileSystem() : temp_.Sync()) == 0; }
  bool DurableTogether() const override { return together_; }

  void PutInPlace(SourceFile& source, const Content& bytes) override {
    const FileRef& file = source.Ref();
    if (temp_.GiveName() != 0) throw FileCreateError(file.path, errno);
    if (temp_.Close() != 0) throw StreamWriteError();
    source.CheckUnchanged();
    if (!SwapIn(temp_, source)) WriteInPlaceGivingBack(source, bytes);
  }

 private:
  TempFile temp_;
  const bool together_;
};

// Returns nothing, having changed nothing, when the file's owner, group or attributes cannot be given
// to a new file, or the folder takes no new entry.
std::unique_ptr<PreparedSwap> WriteThroughTemp(FileReplacer::State& state, SourceFile& source, const Content& bytes) {
  const struct stat& old = source.Status();
  const FileRef& file = source.Ref();
  const mode_t mode = old.st_mode & 07777;
  // A new file is ours, in our group or its folder's: only a file of another owner or group, or a
  // folder that hands out its own group, needs the owner given back. Such a file, and one that
  // would take an access list from its folder, is made for this user alone until it has the old
  // file's owner, list and mode, so that nobody whom the old file kept out reads a byte of it.
  const FolderTraits& traits = state.TraitsOf(file.folder);
  const bool owner = old.st_uid != state.uid || old.st_gid != state.gid || traits.sets_group;
  const bool private_first = owner || traits.gives_list;
  auto prepared = std::make_unique<PreparedSwap>(file.folder, private_first ? 0600 : mode & 0777, state.names,
                                                 traits.syncs_whole);
  TempFile& temp = prepared->Temp();
  if (!temp.Valid()) {
    if (TakesNoEntry(errno)) return nullptr;
    throw FileCreateError(file.path, errno);
  }
  if (owner && sys::fchown(temp.Fd(), old.st_uid, old.st_gid) != 0) {
    if (errno == EPERM) return nullptr;
    throw FileCreateError(file.path, errno);
  }
  TakenByAWrite taken;
  if (!CarryAttributes(source.Handle(), temp.Fd(), traits.gives_list, taken)) return nullptr;
  if (private_first && sys::fchmod(temp.Fd(), mode & 0777) != 0) throw FileCreateError(file.path, errno);
  if (!bytes.WriteInto(temp.Fd())) throw StreamWriteError();
  // The set-user and set-group bits go last, since a write takes them; so do the bits that the
  // umask took.
  if (((!private_first && (mode & state.umask) != 0) || (mode & 07000) != 0) && sys::fchmod(temp.Fd(), mode) != 0) {
    throw FileCreateError(file.path, errno);
  }
  // So do the capabilities. Where this user may not give them, the file is left as it is: written
  // in place, it would lose them too.
  if (!GiveBack(temp.Fd(), taken)) throw FileCreateError(file.path, errno);
  // Its name is given only once it is durable and about to take the file's place: a kill before then
  // leaves nothing, and never more than one named temporary. Where each file is synced on its own, its
  // write to the disk starts now, so that the syncs side by side find it done; a sync of the whole
  // file system writes all at once, by the system's own threads.
  if (!traits.syncs_whole) temp.StartWriteBack();
  return prepared;
}

// Whether this process may give a file capabilities: what the system asks of whoever sets them.
bool MaySetCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SETFCAP)].effective & CAP_TO_MASK(CAP_SETFCAP)) != 0;
}

void WriteInPlaceGivingBack(SourceFile& source, const Content& bytes) {
  const FileRef& file = source.Ref();
  const mode_t mode = source.Status().st_mode & 07777;
  TakenByAWrite taken;
  if (!TakenFrom(source.Handle(), taken)) throw FileOpenError(file.path, errno);
  // Capabilities that could not be given back are refused before a byte changes, as the way through
  // a new file refuses them: the written file would otherwise be left without them.
  if (taken.capabilities && !MaySetCapabilities()) throw FileCreateError(file.path, EPERM);
  WriteInPlace(source, bytes);
  if (!taken.capabilities && (mode & 06000) == 0) return;
  const UniqueFd fd(sys::openat(file.folder.Handle(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat now;
  if (!fd.Valid() || sys::fstat(fd.Get(), &now) != 0) throw FileCreateError(file.path, errno);
  if (!source.IsTheFile(now)) throw FileInUseError(file.path);
  if ((now.st_mode & 07777) != mode && sys::fchmod(fd.Get(), mode) != 0) throw FileCreateError(file.path, errno);
  if (!GiveBack(fd.Get(), taken)) throw FileCreateError(file.path, errno);
}

}  // namespace

FileReplacer::FileReplacer() : state_(std::make_unique<State>()) {
  struct stat st;
  if (::stat("/proc/self/exe", &st) == 0) protected_ = FileId{st.st_dev, st.st_ino};
  // The lease that SourceFile takes is broken by a signal that the process ignores (SetUpProcess).
}

FileReplacer::~FileReplacer() = default;

std::unique_ptr<PreparedReplace> FileReplacer::Prepare(SourceFile& source, const Content& bytes) {
  const struct stat& old = source.Status();
  const FileRef& file = source.Ref();
  if (protected_ && *protected_ == FileId{old.st_dev, old.st_ino}) throw FileCreateError(file.path, ETXTBSY);
  // The rename below needs only the folder's permission, so the file's own is checked here: a file
  // nobody may write is read-only for root too.
  if ((old.st_mode & 0222) == 0) throw FileCreateError(file.path, EACCES);
  if (state_->uid != 0 && sys::faccessat(file.folder.Handle(), file.name.c_str(), W_OK, AT_EACCESS) != 0) {
    throw FileCreateError(file.path, errno);
  }
  if (old.st_nlink > 1) return nullptr;
  return WriteThroughTemp(*state_, source, bytes);
}

void FileReplacer::ReplaceInPlace(SourceFile& source, const Content& bytes) { WriteInPlaceGivingBack(source, bytes); }

// The swap here is one rename, or one exchange, so no kill cuts one between two renames: a swap's
// record here is never this program's, and is left where it is.
void FinishSwapRecord(const Folder& /*folder*/, const std::string& /*name*/, const std::string& /*folder_path*/) {}

}  // namespace platform
