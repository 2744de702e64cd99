// Renames and removals through an open handle, of the one file that is meant: a file that took the
// name meanwhile is neither renamed nor removed.
#pragma once

#include <optional>
#include <string>

#include "platform/folder.h"
#include "platform/native.h"

namespace platform {

// Renames the open file `handle` to `path`, never over another file.
bool RenameTo(NativeHandle handle, const std::wstring& path);

// Which file goes by `path` now; nothing when none does, or it cannot be told.
std::optional<FileId> IdAt(const std::wstring& path);

// Opens the file at `path` to rename or remove it, if it is still the file `id`; invalid otherwise.
UniqueHandle OpenToMove(const std::wstring& path, const FileId& id);

// Gives the file `id` at `from` the path `to`, where that is free.
bool PutBack(const std::wstring& from, const FileId& id, const std::wstring& to);

// Removes the file `id` at `path`, and nothing that took its name meanwhile. False when it was
// there and could not be removed.
bool RemoveIfStill(const std::wstring& path, const FileId& id);

}  // namespace platform
