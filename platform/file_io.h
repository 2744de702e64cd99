// The plain file operations that the parts of platform/ above the system share (the redo record
// among them): each backend implements them over its own calls. Nothing here follows a link, and
// nothing blocks on a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// Writes `bytes` at offset `at` of `file`. False when the file system takes fewer, for example on a
// full disk or past a file-size limit.
bool WriteAll(NativeHandle file, std::string_view bytes, std::uint64_t at = 0);

// Reads exactly `size` bytes at offset `at` of `file` into `out`; false when there are fewer.
bool ReadAt(NativeHandle file, char* out, std::size_t size, std::uint64_t at);

// Reads once at offset `at` of `file`, at most `size` bytes into `out`: `got` is 0 only at its end.
// False when the read fails.
bool ReadSomeAt(NativeHandle file, char* out, std::size_t size, std::uint64_t at, std::size_t& got);

// Reads once from where `file` stands, at most `size` bytes into `out`, and moves it on by what it
// read: `got` is 0 only at its end. False when the read fails.
bool ReadOnce(NativeHandle file, char* out, std::size_t size, std::size_t& got);

// Reserves room for `size` bytes from the start of `file`, keeping its length, so that a full disk
// fails before the first byte changes. True also where the file system cannot reserve at all: the
// write is then no worse than any other program's save.
bool ReserveSpace(NativeHandle file, std::uint64_t size);

// Makes the file end at `size`.
bool CutAt(NativeHandle file, std::uint64_t size);

// Closes `file` and says whether everything written reached the file system.
bool CloseChecked(UniqueHandle& file);

// Puts what was written to `file`, and its length, on stable storage: a power cut after it leaves
// the file as it is now. False when that fails, which fails the write too.
bool SyncFile(NativeHandle file);
// Puts the name that `file` took in `folder` on stable storage, so that a power cut after it finds
// the file under that name. False when that fails.
bool SyncName(const Folder& folder, NativeHandle file);

// What the redo record needs to know of an open file.
struct FileShape {
  FileId id;
  // With the birth time, a new file that got the old one's number is not it; 0 where not told.
  std::int64_t birth_sec = 0, birth_nsec = 0;
  std::uint64_t size = 0;
  // The last change of the file's bytes or of anything kept with them.
  std::int64_t change_sec = 0, change_nsec = 0;
  bool regular = false;   // a regular file, not a folder, device or link
  bool writable = false;  // not marked read-only (no write bit, or the read-only attribute)
  std::uint64_t links = 0;
  // Owned by the user this process runs as, and writable by nobody else: no other user can have
  // made it or written a byte of it. What a redo record must be before it is believed.
  bool ours_alone = false;
  // Marked as CreateNewFile marks what it makes until Unseal: what tells a part that a kill left
  // empty from a user's empty file of the same name.
  bool sealed = false;
};
bool ShapeOf(NativeHandle file, FileShape& shape);

// Makes the file `name` in `folder`, for this user alone, never opening one that is there, sealed
// (see FileShape) until Unseal. Invalid when it cannot be made; LastSystemError() tells why.
UniqueHandle CreateNewFile(const Folder& folder, const std::string& name);
bool Unseal(NativeHandle file);
// Opens the existing file `name` in `folder` for reading, or for reading and writing. Invalid when it
// cannot be opened; LastSystemError() tells why.
UniqueHandle OpenInFolder(const Folder& folder, const std::string& name, bool for_writing);
void RemoveFromFolder(const Folder& folder, const std::string& name);
// Gives the file `from` in `folder` the name `to` there, unless that is taken. False when it was not
// renamed; LastSystemError() tells why, and IsTaken() says whether the name was taken.
bool RenameNoReplace(const Folder& folder, const std::string& from, const std::string& to);

// Whether a write that is still running holds `file`, as this program's writes hold their
// temporaries: then it is no leftover, whoever's it looks like.
bool HeldByAWrite(NativeHandle file);
// The same for a record's part, which CreateNewFile made: false where the system cannot tell, as
// where an open part cannot be removed anyway.
bool PartHeldByAWrite(NativeHandle part);

// Puts into `name` the name in `folder` of the file `id`, other than `besides`, or empty when it has
// none there. Returns 0, or the system's code when the folder could not be looked through: a name
// that could not be looked for is not one that is missing.
int NameOf(const Folder& folder, const FileId& id, const std::string& besides, std::string& name);

// What a system error code stands for, as the callers above need to tell.
bool IsTaken(int error);          // the name is there already
bool IsGone(int error);           // the name stands for nothing, or for a link
bool TakesNoEntry(int error);     // the folder takes no new entry from this user
bool IsOutOfRoom(int error);      // the disk, or this user's share of it, is full
// The code for a file that may not be written.
int AccessDenied();

}  // namespace platform
