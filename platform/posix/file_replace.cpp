#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "platform/exceptions.h"
#include "platform/own_names.h"
#include "platform/redo_record.h"
#include "platform/replace_steps.h"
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

// What a folder does to the files made in it; looked at once a folder.
struct FolderTraits {
  FileId folder;
  bool sets_group = false;  // they take its group rather than this process's
  bool gives_list = false;  // they take an access list from its default one
  bool may_give_flags = true;  // it may hand them flags (chattr's) that the file they replace lacks
};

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
      next.may_give_flags = CarriedFlags(folder.Handle()).value_or(1) != 0;
      traits = next;
    }
    return *traits;
  }
};

namespace {

Failure CreateFailed(const FileRef& file, int error) { return {FailureKind::kCreate, file.path, error}; }

// A new file is ours, in our group or its folder's: only a file of another owner or group, or a
// folder that hands out its own group, needs the owner given back. Such a file, and one that would
// take an access list from its folder, is made for this user alone until it has the old file's
// owner, list and mode, so that nobody whom the old file kept out reads a byte of it.
class PosixNewFile final : public NewFile {
 public:
  PosixNewFile(FileReplacer::State& state, const SourceFile& source)
      : mode_(source.Status().st_mode & 07777),
        umask_(state.umask),
        traits_(state.TraitsOf(source.Ref().folder)),
        owner_(source.Status().st_uid != state.uid || source.Status().st_gid != state.gid || traits_.sets_group),
        private_first_(owner_ || traits_.gives_list),
        synced_whole_(source.Ref().folder.Place().synced_whole),
        temp_(source.Ref().folder, private_first_ ? 0600 : mode_ & 0777, state.names),
        error_(temp_.Valid() ? 0 : errno) {}

  int Error() const override { return error_; }
  NativeHandle Handle() const override { return temp_.Fd(); }

  Step GiveBeforeContent(const SourceFile& source) override {
    const struct stat& old = source.Status();
    if (owner_ && sys::fchown(temp_.Fd(), old.st_uid, old.st_gid) != 0) {
      if (errno == EPERM) return Step::InPlace();
      return Step::Failed(CreateFailed(source.Ref(), errno));
    }
    if (!CarryAttributes(source.Handle(), temp_.Fd(), traits_.gives_list, taken_)) return Step::InPlace();
    // The flags go on while the file is empty. Where the new file cannot have the old one's, the
    // file itself is written, and keeps them.
    const std::optional<unsigned> flags = CarriedFlags(source.Handle());
    if (!flags || ((*flags != 0 || traits_.may_give_flags) && !GiveFlags(temp_.Fd(), *flags))) return Step::InPlace();
    if (private_first_ && sys::fchmod(temp_.Fd(), mode_ & 0777) != 0) return Step::Failed(CreateFailed(source.Ref(), errno));
    return Step::Done();
  }

  Step GiveAfterContent(const SourceFile& source) override {
    // The set-user and set-group bits go last, since a write takes them; so do the bits that the
    // umask took.
    if (((!private_first_ && (mode_ & umask_) != 0) || (mode_ & 07000) != 0) && sys::fchmod(temp_.Fd(), mode_) != 0) {
      return Step::Failed(CreateFailed(source.Ref(), errno));
    }
    // So do the capabilities. Where this user may not give them, the file is left as it is: written
    // in place, it would lose them too.
    if (!GiveBack(temp_.Fd(), taken_)) return Step::Failed(CreateFailed(source.Ref(), errno));
    return Step::Done();
  }

  // Where each file is synced on its own, its write to the disk starts now, so that the syncs side by
  // side find it done; a sync of the whole file system writes all at once, by the system's own threads.
  void StartToDisk() override {
    if (!synced_whole_) temp_.StartWriteBack();
  }

  bool BeginDurable() override { return temp_.AskSync(); }
  bool MakeDurable() override { return (synced_whole_ ? temp_.SyncFileSystem() : temp_.Sync()) == 0; }
  bool DurableTogether() const override { return synced_whole_; }

  std::optional<Failure> GiveName(const FileRef& file) override {
    if (temp_.GiveName() != 0) return CreateFailed(file, errno);
    return std::nullopt;
  }

  std::optional<Failure> Close() override {
    if (temp_.Close() != 0) return Failure{FailureKind::kWrite, {}, 0};
    return std::nullopt;
  }

  // One exchange, or where the file system cannot swap, one rename: the look just made has to do
  // then. A name that is a mount point of its own, as a file that a container is given is, takes no
  // other file.
  SwapOutcome SwapIn(const SourceFile& source) override {
    const FileRef& file = source.Ref();
    if (temp_.ExchangeWith(file.name) == 0) return SwapOutcome::Exchanged();
    if (errno == EBUSY) return SwapOutcome::NoOther();
    if (errno != EINVAL) return SwapOutcome::Failed(CreateFailed(file, errno));
    if (temp_.RenameTo(file.name) == 0) return SwapOutcome::Done();
    if (errno == EBUSY) return SwapOutcome::NoOther();
    return SwapOutcome::Failed(CreateFailed(file, errno));
  }

  bool OutIsAsRead(const SourceFile& source) override {
    struct stat out;
    return temp_.StatName(out) == 0 && StillAsRead(out, source);
  }

  void RemoveOut() override { temp_.Remove(); }

  int SwapBack(const FileRef& file) override {
    temp_.Disown();
    if (temp_.ExchangeWith(file.name) == 0) {
      temp_.Adopt();
      return 0;
    }
    return temp_.RenameTo(file.name) == 0 ? 0 : errno;
  }

  std::string KeepOut(const FileRef& /*file*/) override {
    const std::string kept = KeptCopyName(temp_.Name());
    return temp_.RenameAside(kept) == 0 ? kept : temp_.Name();
  }

 private:
  const mode_t mode_;
  const mode_t umask_;
  const FolderTraits traits_;
  const bool owner_;
  const bool private_first_;
  const bool synced_whole_;  // its file system is made durable as a whole by one call, journal and disk
  TempFile temp_;
  const int error_;
  TakenByAWrite taken_;
};

}  // namespace

std::unique_ptr<NewFile> MakeNewFile(FileReplacer::State& state, const SourceFile& source) {
  return std::make_unique<PosixNewFile>(state, source);
}

bool NobodyMayWrite(const FileStatus& status) { return (status.st_mode & 0222) == 0; }

int WriteRefused(const FileReplacer::State& state, const FileRef& file) {
  if (state.uid == 0 || sys::faccessat(file.folder.Handle(), file.name.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return errno;
}

int ProtectedFileError() { return ETXTBSY; }

FileReplacer::FileReplacer() : state_(std::make_unique<State>()) {
  struct stat st;
  if (::stat("/proc/self/exe", &st) == 0) protected_ = FileId{st.st_dev, st.st_ino};
  // The lease that SourceFile takes is broken by a signal that the process ignores (SetUpProcess).
}

FileReplacer::~FileReplacer() = default;

// The swap here is one rename, or one exchange, so no kill cuts one between two renames: a swap's
// record here is never this program's, and is left where it is.
void FinishSwapRecord(const Folder& /*folder*/, const std::string& /*name*/, const std::string& /*folder_path*/) {}

}  // namespace platform
