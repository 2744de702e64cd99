// What a file holds besides its bytes and its mode and owner: extended attributes, its access list
// (ACL) among them, carried from a file to the new file that replaces it.
#pragma once

namespace platform {

// Whether new files made in the folder get an access list of their own from the folder's default one.
bool FolderGivesAccessList(int folder_fd);

// Gives the file `to`, new and made in a folder that `folder_gives_list` says gives access lists, the
// extended attributes of the file `from` exactly: every one of them, and no other. False when one
// cannot be carried over, for example a security attribute that this user may not set.
bool CarryAttributes(int from, int to, bool folder_gives_list);

}  // namespace platform
