// Folder enumeration with the FindFirst / FindNext / FindClose shape: one record carries the current
// entry and the enumeration's state. The whole folder is read and sorted at FindFirst, so entries come
// in byte order of their names on every file system, and the enumeration itself is closed before
// FindFirst returns; FindClose only drops what is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"
#include "platform/name_store.h"

namespace platform {

inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeID = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3f;
// Not classic attributes, so no mask ever excludes them: they tell the caller what it must not open.
inline constexpr int faDevice = 0x40;    // named pipe, socket or device
inline constexpr int faSymLink = 0x400;  // a link of any kind; never followed, so never a folder too
inline constexpr int faRedoRecord = 0x800;  // a write in place or a swap that a kill cut short; see redo_record.h
inline constexpr int faTemporary = 0x1000;  // a new file of this program's, by its name; see redo_record.h

struct TSearchRec {
  std::string Name;  // the entry's name, without any folder part; bytes as the file system gives them
  // faDirectory, faSymLink, faDevice, faRedoRecord or faTemporary; 0 for any other regular file. Where the system
  // keeps the classic attributes (faReadOnly, faHidden, faSysFile, faArchive), they are added.
  int Attr = 0;

  // The enumeration's state. A folder may hold millions of entries, so each costs its name's bytes
  // and a NUL in `names`, and one word that says where its name is kept there and what it is.
  struct Found {
    std::uint64_t at : 48;  // a NameStore::Place
    std::uint64_t attr : 16;
  };
  NameStore names;
  std::vector<Found> found;  // in the order they are handed out
  std::size_t next = 0;      // the first not handed out yet
};
static_assert(sizeof(TSearchRec::Found) == 8);

// Starts enumerating every name in `folder` but a kept copy's (own_names.h), which holds a file's only
// text and is the user's to take back, never a file to rewrite. `attr` says which of faHidden, faSysFile, faVolumeID and
// faDirectory may appear. Fills `rec` with the first entry and yields 0, or yields the system's error
// code (for example when the folder may not be entered). The "." and ".." entries are
// listed like any other, as the caller expects. An entry that vanishes while the folder is read is
// left out; a folder whose reading fails part way yields that failure, since a half listing would
// leave files out in silence.
int FindFirst(const Folder& folder, int attr, TSearchRec& rec);

// Fills `rec` with the next entry and yields 0, or kNoMoreEntries when none is left.
int FindNext(TSearchRec& rec);

void FindClose(TSearchRec& rec);

// For the backends, the one rule of every listing. Adds the entry `name` of the kind `kind` (the
// classic attributes where the system keeps them, or faDirectory, faSymLink, faDevice) to `rec`,
// marking this program's own names, unless FindFirst's `attr` leaves its kind out.
void AddFound(TSearchRec& rec, std::string_view name, int kind, int attr);
// Ends the listing that the backend read into `rec`: in byte order of the names, the same on every
// file system, handing out the first entry; or, where the reading failed with `error`, none.
int EndListing(TSearchRec& rec, int error);

// For a caller that keeps the names of a listing beyond its enumeration without a copy of each:
// where `rec.names` keeps the name of the entry that FindFirst or FindNext handed out last. The
// caller may take `rec.names` whole before FindClose.
inline NameStore::Place NameAt(const TSearchRec& rec) { return rec.found[rec.next - 1].at; }

}  // namespace platform
