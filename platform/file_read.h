// Reading one regular file whole, reached through its folder, without following a link and without
// blocking on a pipe; and holding it while its new content is made, so that no other program's write
// to it is lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// A file as the walk meets it: its name in the folder it was listed in, and its full path for the
// failure texts only.
struct FileRef {
  const Folder& folder;
  const std::string& name;
  const std::string& path;
};

class SourceFile {
 public:
  // Opens the file for reading and holds it: while it is held, no other program may start writing
  // it unseen. Raises EFOpenError when it cannot be opened, is not a regular file, or another program
  // has it open for writing (the system's text for a resource in use). A file that a layered file
  // system keeps in a lower layer until it is first written is read where it is, and held only once
  // it is brought up (BringUp).
  explicit SourceFile(const FileRef& file);

  // Opens as the constructor does, after a look at what the name leads to that opens nothing: where
  // it is no file of anyone's, nothing is returned and nothing was opened. Such are a device, a pipe
  // or a socket, which the listing passes over too where it sees them, and, on POSIX, a file of the
  // kernel's bound onto the name (a setting, a namespace).
  // Raises as the constructor does, and EFOpenError (in use) when the name leads to another file by
  // the open than by the look.
  static std::optional<SourceFile> Open(const FileRef& file);

  // Brings a file that a layered file system keeps in a lower layer up to where it will be written,
  // and holds it, so that what is read and looked at later is the file that will be written; a file
  // that is not to be written is never brought up, which would change it there. Returns whether it
  // was brought up (or changed meanwhile): what was read must then be read again. Raises as the
  // constructor does.
  bool BringUp();

  // Reads from the start to the end of the file into `bytes`, replacing what it held but keeping its
  // storage. The size seen at the open is only a hint: a file that grows meanwhile is read to its new
  // end. Raises EReadError when a read fails part way.
  void ReadToEnd(std::string& bytes) const;

  // Raises EFOpenError, as when it is opened, unless the file is still just as it was read: it was
  // not changed, and its name still stands for it. Whether a writer waits on the hold, StillHeld
  // tells, which a swap asks once it is made.
  // A replace through a temporary asks right after the temporary is complete: the file call before
  // this look's own is the temporary's (on Windows its write, or the attributes it is given where
  // it takes some; on POSIX its close, or its name where its file system's close tells nothing),
  // which is where a test changes the file at the last moment.
  void CheckUnchanged() const;

  // Whether the hold still stands: false once another program has asked to open the file for
  // writing and waits for the hold to be let go, to write into the file that was read.
  bool StillHeld() const;
  // Whether the system holds other writers off (a lease, a share mode), not only this program's looks.
  bool Held() const { return held_; }

  // Whether `now`, the status of a file, shows the file that was read, as it was read: its bytes,
  // its mode and owner and its names as they were.
  bool Matches(const FileStatus& now) const;
  // Whether `now` shows the file that was read, whatever became of it.
  bool IsTheFile(const FileStatus& now) const;

  // Lets go of the hold, so that this program may open the file for writing itself.
  void Release();

  const FileRef& Ref() const { return ref_; }
  // The size that the file had when it was opened.
  std::uint64_t Size() const { return SizeOf(status_); }
  NativeHandle Handle() const { return handle_.Get(); }
  const FileStatus& Status() const { return status_; }

 private:
  // Opens as the constructor does, and raises as for a file in use unless what is opened is the file
  // `looked` shows.
  SourceFile(const FileRef& file, const FileStatus& looked);

  // Holds the file as the constructor says, where the system can.
  void Hold();

  FileRef ref_;
  UniqueHandle handle_;
  FileStatus status_{};
  bool held_ = false;  // the system holds other writers off (a lease), not only this program's checks
  bool lower_ = false;  // may lie in a lower layer, not yet brought up nor held
};

}  // namespace platform
