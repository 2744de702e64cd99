#include "platform/win32/swap_record.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/record_part.h"
#include "platform/redo_record.h"
#include "platform/own_names.h"
#include "platform/system_error.h"
#include "platform/unique_owner.h"
#include "platform/win32/file_status.h"
#include "platform/win32/renames.h"
#include "platform/win32/sys.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

constexpr char kMagic[16] = "tavrolin swap 1";
constexpr char kComplete[16] = "tavrolin swap.";
// Far more than three names of the longest path take: a larger file is no record of ours.
constexpr std::uint64_t kLargest = std::uint64_t{1} << 20;
// How many names a record tries, its own and the others after it, before its failure is told.
constexpr unsigned kOtherNames = 64;

// The name of the record of a swap of the file `file`: its own, or for `other` > 0 one with a number
// that nobody can guess, where a file that is no record of ours holds the own one, so that nobody can
// hold every name a record may take first.
std::string RecordName(std::uint64_t file, unsigned other) {
  if (other == 0) return SwapRecordName(file);
  std::random_device source;
  return SwapRecordName(file) + '-' + std::to_string((std::uint64_t{source()} << 32 | source()) | 1);
}

// The record: this header, the three names one after the other, then kComplete.
struct Header {
  char magic[16];
  struct File {
    std::uint64_t volume, file;
    std::int64_t created;
  } old_file, new_file;
  std::uint64_t new_size;
  std::int64_t new_changed;
  std::uint32_t file_size, aside_size, temp_size, unused;
};

Header::File Noted(const SwappedFile& file) { return {file.id.volume, file.id.file, file.created}; }
SwappedFile Known(const Header::File& file) { return {FileId{file.volume, file.file}, file.created}; }

std::string_view Magic() { return {kMagic, sizeof kMagic}; }

std::string Written(const Swap& swap) {
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.old_file = Noted(swap.old_file);
  header.new_file = Noted(swap.new_file);
  header.new_size = swap.new_size;
  header.new_changed = swap.new_changed;
  header.file_size = static_cast<std::uint32_t>(swap.file.size());
  header.aside_size = static_cast<std::uint32_t>(swap.aside.size());
  header.temp_size = static_cast<std::uint32_t>(swap.temp.size());
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes += swap.file;
  bytes += swap.aside;
  bytes += swap.temp;
  bytes.append(kComplete, sizeof kComplete);
  return bytes;
}

// A name in the folder itself, not a path, and none of this program's own.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(kPathDelimiters) == std::string::npos &&
         name.find('\0') == std::string::npos && !IsTemporaryName(name) && !IsRedoRecordName(name) &&
         !IsSwapRecordName(name);
}

// Reads the swap that `record`, of `size` bytes, says, where it reads as a record of this program's,
// whole. Whoever wrote it.
bool Parse(NativeHandle record, std::uint64_t size, Swap& swap) {
  if (size < sizeof(Header) + sizeof kComplete || size > kLargest) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!ReadAt(record, bytes.data(), bytes.size(), 0)) return false;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const std::uint64_t names = std::uint64_t{header.file_size} + header.aside_size + header.temp_size;
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || sizeof header + names + sizeof kComplete != size ||
      std::memcmp(bytes.data() + sizeof header + names, kComplete, sizeof kComplete) != 0) {
    return false;
  }
  std::size_t at = sizeof header;
  const auto next = [&](std::uint32_t size) {
    std::string name = bytes.substr(at, size);
    at += size;
    return name;
  };
  swap.file = next(header.file_size);
  swap.aside = next(header.aside_size);
  swap.temp = next(header.temp_size);
  swap.old_file = Known(header.old_file);
  swap.new_file = Known(header.new_file);
  swap.new_size = header.new_size;
  swap.new_changed = header.new_changed;
  // Only this program's own temporaries are ever renamed, and only into the folder itself.
  return PlainName(swap.file) && IsTemporaryName(swap.aside) && IsTemporaryName(swap.temp) && swap.aside != swap.temp;
}

// Reads the swap that `record` names, if it is one of this program's, whole, and written by this
// user alone: anything else under a record's name is left alone.
bool Read(NativeHandle record, Swap& swap) {
  FileShape shape;
  return ShapeOf(record, shape) && TrustedRecord(shape) && Parse(record, shape.size, swap);
}

// Opens the file at `path` to rename or remove it, if it is still `file`; invalid otherwise. Its
// status is asked through the same handle, which needs the right to read its attributes.
UniqueHandle OpenIfStill(const std::wstring& path, const SwappedFile& file) {
  UniqueHandle handle =
      OpenPath(path, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  FileStatus status;
  if (!handle.Valid() || !StatusOf(handle.Get(), status) || SwappedFileOf(status) != file) return {};
  return handle;
}

// What goes by `path` now, a file or a folder; nothing when nothing does, or when that cannot be
// told: `error` then says why, and is 0 otherwise.
std::optional<SwappedFile> At(const std::wstring& path, DWORD& error) {
  const UniqueHandle handle = OpenPath(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_FLAG_BACKUP_SEMANTICS);
  FileStatus status;
  error = 0;
  if (handle.Valid() && StatusOf(handle.Get(), status)) return SwappedFileOf(status);
  if (handle.Valid() || ::GetLastError() != ERROR_FILE_NOT_FOUND) error = ::GetLastError();
  return std::nullopt;
}

// Opens `file` under `name` in `folder` to rename it: invalid when it is not there, or another file
// goes by that name. Raises EFOpenError when it may be there and cannot be opened so.
UniqueHandle Find(const Folder& folder, const std::string& name, const SwappedFile& file, const std::string& folder_path) {
  const std::wstring path = PathIn(folder, name);
  UniqueHandle handle = OpenIfStill(path, file);
  if (handle.Valid()) return handle;
  const DWORD failed = ::GetLastError();
  DWORD error = 0;
  const std::optional<SwappedFile> there = At(path, error);
  if (error != 0 || there == file) throw FileOpenError(folder_path + name, static_cast<int>(error != 0 ? error : failed));
  return {};
}

// Whether the open new file is as the swap left it: nobody wrote into it since.
bool AsLeft(NativeHandle made, const Swap& swap) {
  FileStatus status;
  return StatusOf(made, status) && status.size == swap.new_size && status.changed == swap.new_changed;
}

// Whether `file`, under the swap's name, is the new file. A file that takes a name soon after another
// left it gets that one's creation time from the system (NTFS and FAT keep it with the name for a
// few seconds), so after the second rename the new file may bear the old one's.
bool IsTheNewFile(const SwappedFile& file, const Swap& swap) {
  return file.id == swap.new_file.id && (file.created == swap.new_file.created || file.created == swap.old_file.created);
}

// Removes the file that `handle` holds open to remove.
bool RemoveOpen(NativeHandle handle) {
  FILE_DISPOSITION_INFO remove{TRUE};
  return sys::SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove) != 0;
}

// Removes `file` under `name` in `folder`, and nothing that took its name, nor the file once `keep`
// says of it, through its open handle, that it is to stay. False when it may be there and was not
// removed.
bool Remove(const Folder& folder, const std::string& name, const SwappedFile& file,
            const std::function<bool(NativeHandle)>& keep = nullptr) {
  const std::wstring path = PathIn(folder, name);
  const UniqueHandle handle = OpenIfStill(path, file);
  if (handle.Valid()) {
    if (keep && keep(handle.Get())) return true;
    return RemoveOpen(handle.Get());
  }
  DWORD error = 0;
  const std::optional<SwappedFile> there = At(path, error);
  return error == 0 && there != file;
}

struct FindTraits {
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE find) { return find != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE find) { ::FindClose(find); }
};

// Whether the file `name` in `folder` is the record of another swap of the file `id`, or its part, as
// far as can be told: one of this user's for that file, or one that a running write holds open
// without sharing, which a record is while its swap runs.
bool AnotherSwapOf(const Folder& folder, const std::string& name, const FileId& id) {
  const UniqueHandle record = OpenInFolder(folder, name, false);
  if (!record.Valid()) return LastSystemError() == ERROR_SHARING_VIOLATION;
  Swap swap;
  return Read(record.Get(), swap) && swap.old_file.id == id;
}

}  // namespace

SwappedFile SwappedFileOf(const FileStatus& status) { return {FileId{status.volume, status.file}, status.created}; }

bool Records(const Swap& swap, const FileStatus& old, const FileStatus& made) {
  return swap.old_file == SwappedFileOf(old) && swap.new_file == SwappedFileOf(made) && swap.new_size == made.size &&
         swap.new_changed == made.changed;
}

SwapRecord::SwapRecord(const Folder& folder, const Swap& swap, const std::string& path) : folder_(folder), swap_(swap) {
  for (unsigned other = 0; other < kOtherNames; ++other) {
    bool taken = false;
    failure_ = WriteAs(RecordName(swap_.old_file.id.file, other), path, taken);
    if (!taken) return;
  }
}

std::optional<Failure> SwapRecord::WriteAs(const std::string& name, const std::string& path, bool& taken) {
  const Failure in_use{FailureKind::kInUse, path, kInUseError};
  const Failure unwritten{FailureKind::kWrite, {}, 0};
  // Where its name or its part's is held: by another swap of the same file, or by a file that is
  // no record of ours for it, and the record takes another name.
  const auto held = [&](const std::string& held_name, int error) {
    if (IsTaken(error)) {
      if (AnotherSwapOf(folder_, held_name, swap_.old_file.id)) return in_use;
      taken = true;
    }
    return Failure{FailureKind::kCreate, path, error};
  };
  const std::string part = name + kRedoPartSuffix;
  UniqueHandle made = CreateNewFile(folder_, part);
  // A part of ours that a kill left, found before the walk came to this folder's listing.
  if (!made.Valid() && IsTaken(LastSystemError()) && PartOfOurs(folder_, part, Magic())) {
    RemoveFromFolder(folder_, part);
    made = CreateNewFile(folder_, part);
  }
  if (!made.Valid()) return held(part, LastSystemError());
  // It takes its name while empty, which names nothing and which a walk removes as a kill's
  // (FinishSwapRecord), and is written and made durable with its name in one flush, before the swap
  // moves anything: no walk ever finds a record that names less than its swap moved. The rename
  // goes through the handle, without waiting for the disk, which the flush does.
  if (!RenameTo(made.Get(), PathIn(folder_, name))) {
    const int error = LastSystemError();
    made.Reset();
    RemoveFromFolder(folder_, part);
    return held(name, error);
  }
  handle_ = std::move(made);
  name_ = name;
  if (!WriteAll(handle_.Get(), Written(swap_)) || !SyncFile(handle_.Get())) return unwritten;
  return std::nullopt;
}

SwapRecord::~SwapRecord() {
  if (!handle_.Valid() || kept_) return;
  handle_.Reset();
  RemoveFromFolder(folder_, name_);
}

bool NamedBySwapRecord(const Folder& folder, const std::string& name) {
  // Every record's name begins as the name of the record for the file numbered 0 does, but for its 0.
  std::string stem = SwapRecordName(0);
  stem.pop_back();
  const std::wstring pattern = folder.Place().path + Wide(stem) + L'*';
  WIN32_FIND_DATAW data;
  const UniqueOwner<FindTraits> find(
      sys::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!find.Valid()) return ::GetLastError() != ERROR_FILE_NOT_FOUND;
  do {
    const std::string entry = Narrow(data.cFileName);
    // A part names nothing yet: its swap moves nothing before it is a record.
    if (!IsSwapRecordName(entry) || entry.ends_with(kRedoPartSuffix)) continue;
    // A record that is not believed, for one that someone gave a second name, still keeps what it
    // names: it may be the only one that knows where the file's text is, and keeping costs nothing.
    const UniqueHandle record = OpenInFolder(folder, entry, false);
    FileShape shape;
    Swap swap;
    if (!record.Valid()) {
      if (IsGone(LastSystemError())) continue;
      return true;
    }
    if (!ShapeOf(record.Get(), shape)) return true;
    if (Parse(record.Get(), shape.size, swap) && (swap.aside == name || swap.temp == name)) return true;
  } while (sys::FindNextFileW(find.Get(), &data));
  return ::GetLastError() != ERROR_NO_MORE_FILES;
}

void FinishSwapRecord(const Folder& folder, const std::string& name, const std::string& folder_path) {
  if (name.ends_with(kRedoPartSuffix)) {
    // Never complete, so its swap never began.
    if (PartOfOurs(folder, name, Magic())) RemoveFromFolder(folder, name);
    return;
  }
  Swap swap;
  bool read = false;
  {
    const UniqueHandle record = OpenInFolder(folder, name, false);
    if (!record.Valid()) return;
    read = Read(record.Get(), swap);
  }
  if (!read) {
    // Not whole, but begun as one of ours: it took its name empty, and its swap moved nothing before
    // it was whole on the disk.
    if (PartOfOurs(folder, name, Magic())) RemoveFromFolder(folder, name);
    return;
  }
  const std::string path = folder_path + swap.file;
  const std::wstring target = PathIn(folder, swap.file);
  // Whether nothing that the record names is left to do; otherwise the record stays for a later walk.
  bool settled = true;
  DWORD error = 0;
  const std::optional<SwappedFile> at_name = At(target, error);
  if (error != 0) throw FileOpenError(path, static_cast<int>(error));
  // Nothing under the name is touched.
  if (at_name && IsTheNewFile(*at_name, swap)) {
    // The swap was complete: the old file goes.
    settled = Remove(folder, swap.aside, swap.old_file);
  } else if (at_name && *at_name == swap.old_file) {
    // It never began, or was undone: the old file is under its name, and the new one goes, unless it
    // was written since and so is not only this program's any more.
    settled = Remove(folder, swap.temp, swap.new_file, [&](NativeHandle made) { return !AsLeft(made, swap); });
  } else if (const UniqueHandle made = Find(folder, swap.temp, swap.new_file, folder_path);
             !at_name && made.Valid() && AsLeft(made.Get(), swap)) {
    // Cut between the two moves: the new file takes the name, and the old one goes.
    if (!RenameTo(made.Get(), target)) throw FileCreateError(path, static_cast<int>(::GetLastError()));
    settled = Remove(folder, swap.aside, swap.old_file);
  } else if (const UniqueHandle old = Find(folder, swap.aside, swap.old_file, folder_path); !at_name && old.Valid()) {
    // The new file is gone, or not only this program's any more: the old one goes back. This walk's
    // listing was made without it, so the walk stops rather than say it is done: the next one
    // rewrites it.
    if (!RenameTo(old.Get(), target)) throw FileCreateError(path, static_cast<int>(::GetLastError()));
    RemoveFromFolder(folder, name);
    throw FileChangedError(path);
  } else if (old.Valid() || made.Valid()) {
    // Another file took the name, or nothing has it and the new file was written since: the text the
    // swap holds of the file, the old one where it has it and else the new one, is the user's to take
    // back. Under a temporary's name it would be cleared away as a kill's leftover once the record
    // went, so it takes a name that no walk clears away, and the walk stops to say where it is. The
    // new file goes beside the old one, as it was left.
    if (old.Valid() && made.Valid() && AsLeft(made.Get(), swap)) RemoveOpen(made.Get());
    const std::string& from = old.Valid() ? swap.aside : swap.temp;
    const std::string kept = KeptCopyName(from);
    if (!RenameTo((old.Valid() ? old : made).Get(), PathIn(folder, kept))) {
      // The record stays, and keeps the text from being taken for a leftover.
      throw FileCreateErrorKeptAt(path, static_cast<int>(::GetLastError()), folder_path + from);
    }
    RemoveFromFolder(folder, name);
    throw FileCreateErrorKeptAt(path, at_name ? ERROR_FILE_EXISTS : ERROR_FILE_INVALID, folder_path + kept);
  }
  if (settled) RemoveFromFolder(folder, name);
}

}  // namespace platform
