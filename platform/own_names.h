// The names of the files that this program keeps beside a user's, told apart in this one place for
// every system, whichever system made them: a tree on a shared drive holds the one system's beside
// the other's. A file under one of them is never a file to rewrite, whatever its ending.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class OwnName {
  kNone,       // a name of anyone's
  kRecord,     // a redo record or a swap's record, or the part of one (redo_record.h)
  kTemporary,  // a new file's temporary (TemporaryName in redo_record.h)
  kKeptCopy,   // a copy that holds a file's only text, named in the failure that left it
};

// Which of this program's names `name`, a regular file's, is.
OwnName OwnNameOf(std::string_view name);

// The name that a copy under the temporary's or the redo record's name `own` takes when it holds a
// file's only text: one that no walk takes for a temporary to clear away or a record to finish, and
// that is the user's to take back.
std::string KeptCopyName(std::string_view own);

}  // namespace platform
