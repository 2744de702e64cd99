// Writing a file's new content into the file itself, for the files that must stay the one file they
// are: those with several hard links, those whose owner or attributes a new file cannot be given,
// and those whose folder takes no new entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/content.h"
#include "platform/exceptions.h"
#include "platform/file_read.h"
#include "platform/native.h"

namespace platform {

// Gives the file that `source` holds the content `bytes`, in place, through a redo record where its
// folder takes one. Raises EFCreateError when the file cannot be opened for writing, EWriteError
// when the bytes cannot be written whole, and EFOpenError when another program has the file open,
// or asked to write it or changed it since it was read. A failure before the first byte changes
// leaves the file as it was; one after it leaves the record, from which the next walk finishes the
// file. Without a record, a kill can cut the file.
// A content made in pieces goes into the record as it is made, while the file is still held for
// reading, and from the record into the file; without a record it is made whole in memory first,
// since the file it is made from is the one being written, and its writes, as the text grows, would
// overtake its reads.
// `taken` is what the write takes from the file (NoteWhatAWriteTakes), which it gives back once the
// last byte is in, and its record carries until then.
void WriteInPlace(SourceFile& source, const Content& bytes, std::string_view taken);

// For the backends: opens the file that `source` held for writing, once that hold is let go, so that
// no other program opens it while it is half written, where the system can keep them out. The file
// opened must still be the one that was read, as it was read. Raises as WriteInPlace does.
UniqueHandle OpenForWriting(SourceFile& source);

// For the backends: gives back the room reserved for `reserved` bytes in `file`, open for writing,
// past the end of the file that `source` held, once a write failed before the file's first byte
// changed. Only while the file still has its old length; never a byte within it.
void GiveBackRoom(NativeHandle file, const SourceFile& source, std::uint64_t reserved);

// For the backends: what a write of the file's bytes takes from it that must be given back once its
// last byte is written (on POSIX its set-user and set-group bits and its capabilities), noted into
// `taken` before the first byte changes, in bytes of the backend's own; empty where a write takes
// nothing. A redo record carries them, so that the walk that finishes its file after a kill gives back
// what the walk that was killed would have. A failure where they cannot be read, or not given back.
std::optional<Failure> NoteWhatAWriteTakes(const SourceFile& source, std::string& taken);
// 0, or the system's code where this process may not give back what `taken` says, so that a file is
// not written that would then lack it.
int GiveBackRefused(std::string_view taken);
// Gives `file`, open for writing and written, what `taken` says its writes took. 0, or the system's
// code where it cannot.
int GiveBackWhatAWriteTook(NativeHandle file, std::string_view taken);

}  // namespace platform
