// A file's status from its handle, and the opening of files and folders by path in the ways that
// every part of the backend needs: without following a reparse point, and only to disk files.
#pragma once

#include <string>

#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// Fills `status` from the open `handle`; false, with the system's error set, when it cannot be had.
bool StatusOf(NativeHandle handle, FileStatus& status);

bool IsFolder(const FileStatus& status);

// What a reparse point is, by its tag. Links (symbolic links, junctions, mount points: the tags that
// stand for another name) are never followed. The system's special files (a socket, WSL's pipes and
// devices) are no files to read. Every other tag marks a file whose data a filter of the system keeps
// (OneDrive's files on demand, deduplication, compression): it is read as the file it is.
enum class Reparse { kLink, kSpecial, kData };
Reparse KindOfTag(unsigned long tag);

// A symbolic link, a junction or a mount point: never followed.
bool IsLink(const FileStatus& status);
// A reparse point whose tag says it is no file to read.
bool IsSpecial(const FileStatus& status);

// The long path of the entry `name` in `folder`.
std::wstring PathIn(const Folder& folder, const std::string& name);

// Opens `path` with `access` and `share`, never following a reparse point, with `flags` besides.
// Invalid, with the system's error set, when it cannot be opened.
UniqueHandle OpenPath(const std::wstring& path, unsigned long access, unsigned long share, unsigned long flags = 0);

// Opens the file at `path` to read or write its data, never following a link: as OpenPath, but a file
// whose data a filter keeps is opened through that filter, and must still be the same file. Invalid,
// with the system's error set, when it cannot be opened; ERROR_CANT_RESOLVE_FILENAME for a link, and
// ERROR_NOT_SUPPORTED for a special file.
UniqueHandle OpenFile(const std::wstring& path, unsigned long access, unsigned long share, unsigned long flags = 0);

// The identity of what goes by `name` in `folder` now, without opening it for anything but that.
// False when nothing does.
bool IdentityOf(const Folder& folder, const std::string& name, FileId& id);

}  // namespace platform
