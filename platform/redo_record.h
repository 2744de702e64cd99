// Redo records: the complete new text of a file that is written in place, kept beside it until the
// file holds all of it. A kill at any moment then leaves the file with its old bytes, its new ones,
// or a record from which a later walk finishes it. Here are their names, which every backend shares,
// and the finishing of one that a kill left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folder.h"

namespace platform {

// A record's name: ".tavrolin-redo-" and the number of the file it finishes on its volume.
std::string RedoRecordName(std::uint64_t file);
// The ending of a record's name while it is written.
inline constexpr char kRedoPartSuffix[] = ".part";

// Whether `name` is a record's, or a record's part. Records are never files to rewrite, whatever
// their ending.
bool IsRedoRecordName(std::string_view name);

// Finishes the write that the record `name` in `folder` was left for: copies the record's text into
// the file it names, if that is still the same file in a state that the interrupted write can have
// left it in, then removes the record. A record whose file has no name in the folder any more, or
// has changed since, and a part that a kill left, are removed without touching anything; a file
// under a record's name that is no record of this program's is left alone. `folder_path` names the
// folder in failure texts. Raises EFCreateError or EWriteError when the file cannot be written; the
// record then stays.
void FinishRedoRecord(const Folder& folder, const std::string& name, const std::string& folder_path);

}  // namespace platform
