#include "platform/file_read.h"

#include "platform/exceptions.h"
#include "platform/file_state.h"
#include "platform/win32/file_status.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

// Others may read the file while it is held, and rename or remove it (the save of an editor that
// writes a new file and renames it over the old one), but not write it: the system refuses their
// open, and refuses this one while another program has the file open for writing. Sharing delete is
// also what lets the new file replace this one while it is held.
constexpr DWORD kReadShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The codes that stand for what POSIX calls a link followed and a file without an end.
constexpr int kNotFollowed = ERROR_CANT_RESOLVE_FILENAME;
constexpr int kNoDiskFile = ERROR_NOT_SUPPORTED;

}  // namespace

// The attributes beside the times: a file system that keeps no change time (FAT) shows a file made
// read-only or hidden in them alone.
FileState StateOf(const FileStatus& status) {
  return {{status.volume, status.file}, status.size, status.links, {status.attributes, status.written, status.changed, 0}};
}

SourceFile::SourceFile(const FileRef& file)
    : ref_(file), handle_(OpenFile(PathIn(file.folder, file.name), GENERIC_READ, kReadShare, FILE_FLAG_SEQUENTIAL_SCAN)) {
  if (!handle_.Valid()) throw FileOpenError(ref_.path, static_cast<int>(::GetLastError()));
  // A pipe, a console or a device has no end to read to.
  if (sys::GetFileType(handle_.Get()) != FILE_TYPE_DISK) throw FileOpenError(ref_.path, kNoDiskFile);
  if (!StatusOf(handle_.Get(), status_)) throw FileOpenError(ref_.path, static_cast<int>(::GetLastError()));
  if (IsLink(status_)) throw FileOpenError(ref_.path, kNotFollowed);
  if (IsFolder(status_)) throw FileOpenError(ref_.path, ERROR_ACCESS_DENIED);
  Hold();
}

// No layer of Windows' own keeps a file apart until it is written.
std::optional<SourceFile> SourceFile::Open(const FileRef& file) { return SourceFile(file); }

bool SourceFile::BringUp() { return false; }

// The share mode of the open holds every writer off.
void SourceFile::Hold() { held_ = true; }

void SourceFile::CheckUnchanged() const {
  // The share mode held every writer off; the status tells of what it does not (new attributes, a
  // new link), and the name is looked up since a rename over it needs no write access.
  FileStatus now;
  FileId named;
  const bool same = held_ && StatusOf(handle_.Get(), now) && Matches(now) &&
                    IdentityOf(ref_.folder, ref_.name, named) && named == StateOf(status_).id;
  if (!same) throw FileChangedError(ref_.path);
}

// Nobody waits for the share mode: a writer's open fails at once.
bool SourceFile::StillHeld() const { return held_; }

}  // namespace platform
