// The temporaries that a killed walk left, told from a running walk's by what holds them. A running
// walk holds its temporary open, sharing nothing, from the moment it is made (CREATE_NEW gives the
// handle with the file) until the system's replace, which holds it so itself; the renames that
// stand in for the replace hold it open for writing. The one moment between, while the replace is
// called, its swap's record is on the disk and held open by that walk, naming the temporary and
// the old file's backup name (swap_record.h). A killed walk holds nothing, and its records can be
// read.
#include "platform/redo_record.h"

#include "platform/file_io.h"
#include "platform/record_part.h"
#include "platform/win32/file_status.h"
#include "platform/win32/swap_record.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {

// Opened sharing nothing, or not at all: then no other handle is open on it, and while this one is,
// no walk can take it up again (a replace, a rename and a write all open it, and are refused). Only
// then is it looked at, and removed through the same handle, so that what is removed is what was
// looked at. One that a swap's record names, or may, is that record's to finish. A temporary here
// is never empty and unheld but in a swap's record's care, so an empty one goes too: a kill right
// after it was made leaves it so.
void RemoveLeftTemporary(const Folder& folder, const std::string& name) {
  const UniqueHandle temp = OpenPath(PathIn(folder, name), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0);
  FileShape shape;
  if (!temp.Valid() || !ShapeOf(temp.Get(), shape) || !TrustedRecord(shape) || NamedBySwapRecord(folder, name)) return;
  FILE_DISPOSITION_INFO remove{TRUE};
  sys::SetFileInformationByHandle(temp.Get(), FileDispositionInfo, &remove, sizeof remove);
}

}  // namespace platform
