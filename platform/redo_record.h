// Redo records: the complete new text of a file that is written in place, kept beside it until the
// file holds all of it. A kill at any moment then leaves the file with its old bytes, its new ones,
// or a record from which a later walk finishes it. Written over the plain file operations of
// file_io.h, so that every system keeps the same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/content.h"
#include "platform/file_read.h"
#include "platform/folder.h"
#include "platform/native.h"
#include "platform/record_part.h"

namespace platform {

// A record's name: ".tavrolin-redo-" and the number of the file it finishes on its volume; where that
// name is held by a file that is no record of this user's for that file, one with "-" and `other`
// added, a number that nobody can guess, so that nobody can hold all of them first.
std::string RedoRecordName(std::uint64_t file, std::uint64_t other = 0);
// The ending of a record's name while it is written.
inline constexpr char kRedoPartSuffix[] = ".part";

// Whether `name` is a record's, or a record's part. Records are never files to rewrite, whatever
// their ending.
bool IsRedoRecordName(std::string_view name);

// The record that a swap which moves the old file aside before the new one comes in keeps beside the
// file while it runs (on Windows, every replace): ".tavrolin-swap-" and the number of the old file on
// its volume, maybe with "-" and another number, with kRedoPartSuffix while it is made. Nor are those
// ever files to rewrite.
std::string SwapRecordName(std::uint64_t file);
bool IsSwapRecordName(std::string_view name);

// The name of the temporary beside a file that its new text goes into: ".tavrolin-PID-N.tmp", its
// ending fixed, so that a leftover never ends in a source file's ending. Nor are those ever files to
// rewrite.
std::string TemporaryName(std::uint64_t process, std::uint64_t serial);
bool IsTemporaryName(std::string_view name);

// Removes the temporary `name` in `folder` if it is provably one that a walk left when it was
// killed: this user's alone and held by no running write. Anything else goes untouched. Each backend
// tells a running write's temporary its own way (file_io.cpp there).
void RemoveLeftTemporary(const Folder& folder, const std::string& name);

class RedoRecord {
 public:
  // Writes the record for the file that `source` holds, which is to become `bytes`, before any byte
  // of it changes: as a part, and under its own name only once it is complete (Complete). The text
  // goes into the part as `bytes` makes it, so that it is read from the file while the file is still
  // held. Not Made() when the folder takes no new entry: the file is then written without one.
  // A file under the record's name or its part's that is not this user's record of the same file
  // (another user's, one that others may write, one of two names) is left where it is, and the
  // record takes the next name after it.
  // `taken` is what the write takes from the file (NoteWhatAWriteTakes in in_place.h), carried so
  // that a walk that finishes the file gives it back.
  // Raises EWriteError when the record cannot be written whole, for example on a full disk,
  // EFOpenError when another write of the same file has a record there already, and EFCreateError
  // when it cannot be made for another reason; and what making `bytes` raises.
  RedoRecord(const SourceFile& source, const Content& bytes, std::string_view taken);
  // The record for the file that `source` held and `file` now has open for writing, its room
  // reserved, made and completed at once: for a text in memory. The second form notes its progress
  // every MiB, and takes nothing.
  RedoRecord(const SourceFile& source, NativeHandle file, const Content& bytes, std::string_view taken);
  RedoRecord(const SourceFile& source, NativeHandle file, std::string_view bytes);
  RedoRecord(const RedoRecord&) = delete;
  RedoRecord& operator=(const RedoRecord&) = delete;
  // Removes the record unless the copy began: then only the file holding all of it, or a later
  // walk, may.
  ~RedoRecord();

  bool Made() const { return handle_.Valid() || (part_ && part_->Valid()); }
  // Notes in the record the file that `file` has open for writing, as its reserved room left it,
  // and gives the record its own name, the record and its name made durable. Raises as the
  // constructor does.
  void Complete(NativeHandle file);
  // Writes the text into `file` from its start, noting in the record how far it got, and cuts the
  // file to its length: from `bytes` where they are in memory, else from the record, a piece at a
  // time.
  bool CopyInto(NativeHandle file, const Content& bytes);
  bool CopyInto(NativeHandle file, std::string_view bytes);
  // Removes the record, once the file holds all of it at its new length.
  void Finished();

 private:
  // Makes the part and writes the header that `old` gives, the text and the end into it; false when
  // the folder takes no new entry.
  bool Begin(const Content& bytes, const FileShape& old);
  // Gives the complete part its own name, both durable.
  void Name();

  const Folder& folder_;
  std::string path_;  // the file's, for the failure texts
  FileId id_{};
  std::uint64_t size_ = 0;
  Pieces pieces_;
  std::string taken_;
  std::optional<RecordPart> part_;
  std::string name_;
  UniqueHandle handle_;
  bool copying_ = false;
};

// Finishes the write that the record `name` in `folder` was left for: copies the record's text into
// the file it names, if that is still the same file in a state that the interrupted write can have
// left it in, gives it back what the write took, then removes the record. A record is removed
// without touching anything only where it is provably not needed: its file has no name in the
// folder any more, is another file (another identity), or was never written by the copy; a part that
// a kill left goes too. A record whose file changed since in any other way holds the only whole copy
// of what the copy wrote over: it takes a kept copy's name (KeptCopyName), the file is left as it is,
// and EFCreateError names both. A file under a record's name that is no record of this program's is
// left alone, and so is the record of a file mounted from another volume on a name that it has no
// more, which may come back. `folder_path` names the folder in failure texts. Raises EFOpenError or
// EReadError, naming the record or its file, when either cannot be looked at or the folder cannot be
// looked through, and EFCreateError or EWriteError, naming the file, when it cannot be written; the
// record then stays. A swap's record (IsSwapRecordName) is finished by FinishSwapRecord.
void FinishRedoRecord(const Folder& folder, const std::string& name, const std::string& folder_path);

// Finishes or undoes the swap that a kill cut between its two moves, from the record `name` in
// `folder` that it left: puts the new file under the file's name where the name is free, or the old
// one where only that is left, and removes what the record provably names and is no longer needed,
// then the record. Nothing under a name that stands for a file is touched. A record whose files are
// not what it names is removed and changes nothing, a part or a record that a kill left before it
// was whole is removed, and a file under a record's name that is no record of this program's is
// left alone. Raises EFOpenError or EFCreateError when a file cannot be looked at or renamed; the
// record then stays. Raises EFOpenError, for a file changed meanwhile, once the old file is back: the
// listing that the walk is at does not hold it, and it is not rewritten. Raises EFCreateError, naming
// where the file's text is kept, where another file took the name since. Each backend that swaps in
// two steps implements it.
void FinishSwapRecord(const Folder& folder, const std::string& name, const std::string& folder_path);

}  // namespace platform
