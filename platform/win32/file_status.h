// A file's status from its handle, and the opening of files and folders by path in the ways that
// every part of the backend needs: without following a reparse point, and only to disk files.
#pragma once

#include <string>

#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// Fills `status` from the open `handle`; false, with the system's error set, when it cannot be had.
bool StatusOf(NativeHandle handle, FileStatus& status);

bool IsFolder(const FileStatus& status);
// A symbolic link, a junction, a mount point or any other reparse point: never followed.
bool IsReparsePoint(const FileStatus& status);

// The long path of the entry `name` in `folder`.
std::wstring PathIn(const Folder& folder, const std::string& name);

// Opens `path` with `access` and `share`, never following a reparse point, with `flags` besides.
// Invalid, with the system's error set, when it cannot be opened.
UniqueHandle OpenPath(const std::wstring& path, unsigned long access, unsigned long share, unsigned long flags = 0);

// The identity of what goes by `name` in `folder` now, without opening it for anything but that.
// False when nothing does.
bool IdentityOf(const Folder& folder, const std::string& name, FileId& id);

}  // namespace platform
