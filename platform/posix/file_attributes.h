// What a file holds besides its bytes and its mode and owner: extended attributes, its access list
// (ACL) among them, carried from a file to the new file that replaces it.
#pragma once

#include <optional>
#include <string>

namespace platform {

// What a write of a file's bytes takes from it, as it takes the set-user and set-group bits: its
// capabilities (security.capability). Given back after the last write.
struct TakenByAWrite {
  std::optional<std::string> capabilities;
};

// Whether new files made in the folder get an access list of their own from the folder's default one.
bool FolderGivesAccessList(int folder_fd);

// Gives the file `to`, new and made in a folder that `folder_gives_list` says gives access lists, the
// extended attributes of the file `from` exactly: every one of them, and no other, but for those in
// `taken`, which GiveBack gives once `to` is written. False when one cannot be carried over, for
// example a security attribute that this user may not set, or `from`'s cannot be read.
bool CarryAttributes(int from, int to, bool folder_gives_list, TakenByAWrite& taken);

// The flags of the file `fd` that its owner sets (those chattr sets) and that a new file replacing it
// must have: 0 where it has none or its file system keeps none; nothing when they cannot be read.
// Immutable and append-only are not among them: a file with either is never replaced.
std::optional<unsigned> CarriedFlags(int fd);
// Gives the file `to`, new and empty, exactly the carried flags `flags`: those it took from its
// folder and `flags` lacks go, those the file system keeps itself stay. False, with errno, where
// they cannot be given.
bool GiveFlags(int to, unsigned flags);

// What a write will take from the file `fd`; false when that cannot be read.
bool TakenFrom(int fd, TakenByAWrite& taken);
// Gives the written file `fd` what the write took; false, with errno, when it cannot be given.
bool GiveBack(int fd, const TakenByAWrite& taken);

}  // namespace platform
