// Replacing the whole content of a file that was read, so that no failure, and no kill at any moment,
// leaves it half-written, and no other program's change to it is lost.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/content.h"
#include "platform/file_read.h"
#include "platform/folder.h"

namespace platform {

// A file's new content, complete in its temporary beside it, that has not yet taken the file's
// place: the first half of a replace through a temporary, so that many files can be made durable
// together before any of them takes its place. Dropped, it removes its temporary, and the file keeps
// its old content.
class PreparedReplace {
 public:
  virtual ~PreparedReplace() = default;
  // Puts the new content on stable storage, in two halves: the first on the caller's thread, which
  // asks everything a test may refuse; then the wait for the disk, which may run on another thread,
  // beside the same of other files, only where the first half said yes. False when it cannot be made
  // durable: a failed write.
  virtual bool BeginDurable() = 0;
  virtual bool MakeDurable() = 0;
  // Whether MakeDurable makes durable the new content of every file prepared in the same folder, each
  // asked for by its BeginDurable, so that they need no MakeDurable of their own: a file system whose
  // sync as a whole commits its journal and flushes the disk.
  virtual bool DurableTogether() const = 0;
  // The last look at `source`, the file it was prepared for and that is still held, and the swap,
  // as Replace makes them; raises as Replace does. `bytes`, the content it was prepared with, is
  // written in place where the name turns out to take no other file (a file mounted onto it).
  virtual void PutInPlace(SourceFile& source, const Content& bytes) = 0;
};

class FileReplacer {
 public:
  // For this process: what it needs to know of itself to make files as their owners had them, and
  // its own executable, which is never re-created.
  FileReplacer();
  ~FileReplacer();
  FileReplacer(const FileReplacer&) = delete;
  FileReplacer& operator=(const FileReplacer&) = delete;

  // The file that must never be re-created; the running executable unless told otherwise.
  void Protect(std::optional<FileId> file) { protected_ = file; }

  // Gives the file that `source` holds the content `bytes`. Normally through a new temporary file in
  // the same folder that takes the file's place once it is complete, with everything of the file
  // besides its bytes: its mode or attributes, owner, group, access list and the rest that the
  // system keeps with it. A file with more than one hard link, or whose owner or attributes cannot
  // be given to a new file, or in a folder that takes no new entry, is written in place, so that
  // every name keeps seeing one file.
  //
  // Raises EFCreateError when the file may not be re-created: a read-only file (also for root and
  // the administrator) or the protected file; or when the temporary file cannot be made. Raises
  // EWriteError when the bytes cannot be written whole, for example on a full disk, and EFOpenError
  // when another program asked to write the file, or changed or replaced it, since it was read.
  // After a failure the file keeps its old content and no temporary is left, but for a write in
  // place that failed part way: its redo record is left to finish it.
  // The content is written as it is made, piece by piece where it is not in memory; a content that
  // raises while it is made fails the replace as any other failure does.
  void Replace(SourceFile& source, const Content& bytes);
  void Replace(SourceFile& source, std::string_view bytes) { Replace(source, Bytes(bytes)); }

  // Replace in two halves, for a caller that puts many files in place in turn: the checks, the
  // temporary made and written whole, its write to the disk begun. Nothing is returned, and nothing
  // was changed, where the file is to be written in place (ReplaceInPlace). Raises as Replace does.
  std::unique_ptr<PreparedReplace> Prepare(SourceFile& source, const Content& bytes);
  // The write in place that Replace makes where Prepare returns nothing.
  void ReplaceInPlace(SourceFile& source, const Content& bytes);

  // What the backend keeps between files, its own: names for temporaries, what it learnt of folders.
  struct State;

 private:
  std::unique_ptr<State> state_;
  std::optional<FileId> protected_;
};

}  // namespace platform
