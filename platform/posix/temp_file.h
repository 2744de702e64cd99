// The new file beside a file, in the same folder, that takes the file's place once it is complete.
// It removes itself unless it took that place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/folder.h"
#include "platform/temp_names.h"
#include "platform/posix/unique_fd.h"

namespace platform {

class TempFile {
 public:
  // Makes the file, with `mode` (the umask applies). Not Valid() when it cannot be made; errno
  // then tells why. Its name need not be secret: O_EXCL never opens what is there.
  TempFile(const Folder& folder, mode_t mode, TempNames& names);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  // Gives the complete file its name beside the file it is to replace, where it has none yet.
  // -1, errno telling why, when it cannot have one.
  int GiveName();
  // Starts writing what was written to the disk, without waiting for it: a sync of this file later,
  // or of another made beside it, then finds its bytes on the way. Only a hint; Sync tells.
  void StartWriteBack();
  // Puts the file on stable storage: its name never stands for less than its whole text, power cut
  // or not. In two halves: the file layer's seam is asked on the caller's thread, and the sync, once
  // that said yes, may then run on any thread.
  bool AskSync() const;
  int Sync() const;
  // Puts every file of the file system that this one is on on stable storage, this one among them.
  int SyncFileSystem() const;
  // Says whether everything written reached the file system, as its close tells it. The file stays
  // locked until the temporary is gone; where the file system's close tells nothing, it stays open.
  int Close();
  // Swaps the file with the one named `name`, which then goes by this file's name, so that the
  // caller can look at what it replaced before it lets go of it.
  int ExchangeWith(const std::string& name);
  // The status of what goes by this file's name now.
  int StatName(struct stat& st) const;
  // Removes what now goes by this file's name.
  void Remove();
  // Replaces the file named `name` with this one, never removing it.
  int RenameTo(const std::string& name);
  // Gives what goes by this file's name the name `name` instead, never over a file of that name.
  int RenameAside(const std::string& name);
  // Whether what goes by this file's name is to be removed with it: not once it may be another
  // program's file, until it is known to be this one's again.
  void Disown() { ours_ = false; }
  void Adopt() { ours_ = true; }
  const std::string& Name() const { return name_; }

 private:
  const Folder& folder_;
  TempNames& names_;
  std::string name_;  // empty while the file has no name
  UniqueFd fd_;
  UniqueFd holder_;  // holds the lock once fd_ is closed
  bool ours_ = false;  // a name that is there already, or was renamed away, is never removed
};

}  // namespace platform
