#include "platform/redo_record.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/find_file.h"
#include "platform/in_place.h"
#include "platform/own_names.h"
#include "platform/record_part.h"
#include "platform/system_error.h"

namespace platform {
namespace {

constexpr char kMagic[16] = "tavrolin redo 3";
// An earlier build's records, which note nothing of what a write takes: still finished, as they may
// hold a file's only whole text.
constexpr char kMagicBefore[16] = "tavrolin redo 2";
// What every record and part of a record of this program's begins with, whichever build made it.
constexpr std::string_view kMagicStem("tavrolin redo ");
constexpr char kComplete[16] = "tavrolin redo.";
// The chunk that a record made whole at once notes its progress by.
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
// The most a finishing walk reads or writes at once, whatever the record's chunk.
constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
// The largest chunk that a record may count by: more is no record of this program's.
constexpr std::uint64_t kLargestChunk = std::uint64_t{1} << 40;
// How many names a record tries, its own and the others after it, before the failure is shown.
constexpr unsigned kOtherNames = 64;
// Far more than what a write takes from a file ever is (an attribute's value is at most 64 KiB).
constexpr std::uint64_t kLargestTaken = std::uint64_t{1} << 20;

// The number of a record's other name, for a record whose own name is held: one that nobody can
// guess, so that nobody can take every name a record may go by before it. Never 0, its own name's.
std::uint64_t OtherName() {
  std::random_device source;
  return (std::uint64_t{source()} << 32 | source()) | 1;
}

// The record: this header, the new text, what the write takes from the file (to be given back once
// the file is written), then kComplete. The progress field is rewritten in place as the copy into
// the file goes on.
struct Header {
  char magic[16];
  // Which file: with the birth time, a new file that got the old one's number is not it.
  std::uint64_t device, inode;
  std::int64_t birth_sec, birth_nsec;  // 0 where the file system does not tell
  // The file as it was, its room reserved, before the copy began.
  std::uint64_t old_size;
  struct Time {
    std::int64_t sec, nsec;
  } old_ctime;  // noted anew, in one write, when recovery reserves the room again
  std::uint64_t new_size;
  std::uint64_t chunk;
  std::uint64_t started;  // chunks whose writing has begun; all but the last of them are in the file
  std::uint64_t taken_size;  // an earlier build's header ends before it, and notes nothing taken
};
constexpr std::size_t kHeaderBefore = offsetof(Header, taken_size);

// A record as it was read: its header, where its text begins, and what the write takes.
struct Read {
  Header header{};
  std::uint64_t text_at = sizeof(Header);
  std::string taken;
};

bool OurMagic(const char* magic) {
  return std::memcmp(magic, kMagic, sizeof kMagic) == 0 || std::memcmp(magic, kMagicBefore, sizeof kMagicBefore) == 0;
}

template <class Field>
bool Note(NativeHandle record, const Field& value, std::size_t offset) {
  return WriteAll(record, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), offset);
}

std::uint64_t Chunks(const Header& header) { return (header.new_size + header.chunk - 1) / header.chunk; }

// Copies the text into the file chunk by chunk, each in pieces of at most `piece` bytes, noting each
// chunk in the record before it is written, then cuts the file to its new length. `piece_at(at, n)`
// gives the n bytes of the text at `at`, or nothing when they cannot be had.
template <class PieceAt>
bool Copy(NativeHandle record, NativeHandle file, const Header& header, std::uint64_t piece, PieceAt piece_at) {
  for (std::uint64_t c = 0; c < Chunks(header); ++c) {
    // What the record notes must hold after a power cut as well as after a kill: the chunks before
    // this one are in the file on the disk before the record says so, and the record says so before
    // this chunk's first byte changes.
    if ((c > 0 && !SyncFile(file)) || !Note(record, c + 1, offsetof(Header, started)) || !SyncFile(record)) {
      return false;
    }
    const std::uint64_t end = std::min(header.new_size, (c + 1) * header.chunk);
    for (std::uint64_t at = c * header.chunk; at < end; at += piece) {
      const std::optional<std::string_view> bytes = piece_at(at, static_cast<std::size_t>(std::min(piece, end - at)));
      if (!bytes || !WriteAll(file, *bytes, at)) return false;
    }
  }
  // All of it on the disk before the record may go.
  return CutAt(file, header.new_size) && SyncFile(file);
}

// Whether the part `name` in `folder` is one of this program's records' parts.
bool OneOfOurs(const Folder& folder, const std::string& name) { return PartOfOurs(folder, name, kMagicStem); }

// Reads bytes that the length of `file` says are there: a failure is one to show, never a sign that
// the file or the record is not what the record says.
void ReadThere(NativeHandle file, char* out, std::size_t size, std::uint64_t at) {
  if (!ReadAt(file, out, size, at)) throw StreamReadError();
}

// Whether the file's first `length` bytes are the record's text, which begins at `text_at`.
bool StartsWithText(NativeHandle file, NativeHandle record, std::uint64_t text_at, std::uint64_t length) {
  std::string in_file(static_cast<std::size_t>(std::min(length, kPiece)), '\0'), in_record = in_file;
  for (std::uint64_t at = 0; at < length; at += kPiece) {
    const auto n = static_cast<std::size_t>(std::min(kPiece, length - at));
    ReadThere(file, in_file.data(), n, at);
    ReadThere(record, in_record.data(), n, text_at + at);
    if (std::memcmp(in_file.data(), in_record.data(), n) != 0) return false;
  }
  return true;
}

// Whether the file, as `shape` and its bytes show it, is in a state that the write the record was
// left for can have left it in: untouched; at its old length with the new text in every chunk
// before the one being written; or longer only by new text, up to its new length.
bool LeftByTheWrite(NativeHandle file, const FileShape& shape, NativeHandle record, const Read& read) {
  const Header& header = read.header;
  const std::uint64_t size = shape.size;
  if (header.started == 0) {
    return size == header.old_size && shape.change_sec == header.old_ctime.sec &&
           shape.change_nsec == header.old_ctime.nsec;
  }
  if (size == header.old_size) {
    const std::uint64_t written = std::min((header.started - 1) * header.chunk, header.new_size);
    return StartsWithText(file, record, read.text_at, std::min(written, size));
  }
  // The copy writes from the start on, so a file no longer at its old length holds new text all
  // through: grown by it, or cut to the new length once all of it was in.
  const bool grown = size > header.old_size && size <= header.new_size;
  return (grown || size == header.new_size) && StartsWithText(file, record, read.text_at, size);
}

// Whether the record reads as one of this program's, whole, and was written by this user alone:
// anything else under a record's name is left alone. `path` names the record in a failure to look.
bool Whole(NativeHandle record, Read& read, const std::string& path) {
  FileShape shape;
  char complete[sizeof kComplete];
  if (!ShapeOf(record, shape)) throw FileOpenError(path, LastSystemError());
  if (!TrustedRecord(shape) || shape.size < kHeaderBefore + sizeof kComplete) return false;
  Header& header = read.header;
  ReadThere(record, reinterpret_cast<char*>(&header), kHeaderBefore, 0);
  if (!OurMagic(header.magic)) return false;
  const bool before = std::memcmp(header.magic, kMagicBefore, sizeof kMagicBefore) == 0;
  read.text_at = before ? kHeaderBefore : sizeof header;
  header.taken_size = 0;
  if (!before) {
    if (shape.size < sizeof header + sizeof kComplete) return false;
    ReadThere(record, reinterpret_cast<char*>(&header) + kHeaderBefore, sizeof header - kHeaderBefore, kHeaderBefore);
  }
  if (header.chunk == 0 || header.chunk > kLargestChunk || header.taken_size > kLargestTaken ||
      header.new_size != shape.size - read.text_at - header.taken_size - sizeof kComplete ||
      header.started > Chunks(header)) {
    return false;
  }
  const std::uint64_t taken_at = read.text_at + header.new_size;
  read.taken.resize(static_cast<std::size_t>(header.taken_size));
  if (!read.taken.empty()) ReadThere(record, read.taken.data(), read.taken.size(), taken_at);
  ReadThere(record, complete, sizeof complete, taken_at + header.taken_size);
  return std::memcmp(complete, kComplete, sizeof kComplete) == 0;
}

// Whether the file `name` in `folder` is a record that this user wrote for the file `id`:
// another write of that file is at work, or a kill left it. Anything else, whoever made it, is no
// record of that file's, and stays where it is.
bool RecordOfOursFor(const Folder& folder, const std::string& name, const FileId& id) {
  const UniqueHandle record = OpenInFolder(folder, name, false);
  FileShape shape;
  Header theirs{};
  return record.Valid() && ShapeOf(record.Get(), shape) && TrustedRecord(shape) &&
         ReadAt(record.Get(), reinterpret_cast<char*>(&theirs), kHeaderBefore, 0) &&
         OurMagic(theirs.magic) && theirs.device == id.volume &&
         theirs.inode == id.file;
}

// Whether a record of this user's for the file `id` goes by one of the other names, as a
// write whose record found the own name held took: the names are in no order that a second write
// could follow, so the folder is looked through.
bool OtherRecordOfOursFor(const Folder& folder, const FileId& id, const std::string& path) {
  const std::string others = RedoRecordName(id.file) + '-';
  TSearchRec rec;
  const int error = FindFirst(folder, faAnyFile, rec);
  if (error != 0) throw FileCreateError(path, error);
  bool found = false;
  for (int more = 0; more == 0 && !found; more = FindNext(rec)) {
    found = rec.Name.starts_with(others) && !rec.Name.ends_with(kRedoPartSuffix) && RecordOfOursFor(folder, rec.Name, id);
  }
  FindClose(rec);
  return found;
}

// Reads a record's new text, which begins at `text_at` of `record`, a piece at a time into `piece`,
// as Copy takes it.
auto FromRecord(NativeHandle record, std::uint64_t text_at, std::string& piece) {
  return [record, text_at, &piece](std::uint64_t at, std::size_t n) -> std::optional<std::string_view> {
    piece.resize(n);
    if (!ReadAt(record, piece.data(), n, text_at + at)) return std::nullopt;
    return piece;
  };
}

// What the record says of the file that `old` shows, to become `size` bytes noted every `chunk`, its
// write taking `taken` bytes' worth.
Header HeaderOf(const FileShape& old, std::uint64_t size, std::uint64_t chunk, std::size_t taken) {
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.device = old.id.volume;
  header.inode = old.id.file;
  header.birth_sec = old.birth_sec;
  header.birth_nsec = old.birth_nsec;
  header.old_size = old.size;
  header.old_ctime = {old.change_sec, old.change_nsec};
  header.new_size = size;
  header.chunk = chunk;
  header.taken_size = taken;
  return header;
}

bool WriteHeader(NativeHandle part, const Header& header) {
  return WriteAll(part, std::string_view(reinterpret_cast<const char*>(&header), sizeof header));
}

}  // namespace

RedoRecord::RedoRecord(const SourceFile& source, const Content& bytes, std::string_view taken)
    : folder_(source.Ref().folder), path_(source.Ref().path), size_(bytes.Size()), pieces_(bytes.Chunking()),
      taken_(taken) {
  FileShape old;
  if (!ShapeOf(source.Handle(), old)) throw FileCreateError(path_, LastSystemError());
  // The header begins the part at once, so that a kill while the text is written leaves a part that
  // the next walk knows for one of ours; what it says of the file is noted once the file is open.
  FileShape unknown;
  unknown.id = old.id;
  Begin(bytes, unknown);
}

RedoRecord::RedoRecord(const SourceFile& source, NativeHandle file, const Content& bytes, std::string_view taken)
    : folder_(source.Ref().folder), path_(source.Ref().path), size_(bytes.Size()), pieces_(bytes.Chunking()),
      taken_(taken) {
  // The file as the reserved room left it: reserving changes its times, though not a byte.
  FileShape old;
  if (!ShapeOf(file, old)) throw FileCreateError(path_, LastSystemError());
  if (Begin(bytes, old)) Name();
}

RedoRecord::RedoRecord(const SourceFile& source, NativeHandle file, std::string_view bytes)
    : RedoRecord(source, file, Bytes(bytes, Pieces{kChunk, kChunk}), {}) {}

bool RedoRecord::Begin(const Content& bytes, const FileShape& old) {
  pieces_.piece = std::max<std::size_t>(pieces_.piece, 1);
  pieces_.note_every = std::clamp<std::uint64_t>(pieces_.note_every, 1, kLargestChunk);
  id_ = old.id;
  for (unsigned other = 0;; ++other) {
    part_.emplace(folder_, RedoRecordName(id_.file, other == 0 ? 0 : OtherName()) + kRedoPartSuffix, kMagicStem);
    if (part_->Valid()) break;
    if (TakesNoEntry(part_->Error())) {
      part_.reset();
      return false;
    }
    if (!IsTaken(part_->Error()) || other + 1 == kOtherNames) throw FileCreateError(path_, part_->Error());
  }
  const std::uint64_t taken_at = sizeof(Header) + size_;
  if (!WriteHeader(part_->Get(), HeaderOf(old, size_, pieces_.note_every, taken_.size())) ||
      !bytes.WriteInto(part_->Get(), sizeof(Header)) || !WriteAll(part_->Get(), taken_, taken_at) ||
      !WriteAll(part_->Get(), std::string_view(kComplete, sizeof kComplete), taken_at + taken_.size())) {
    throw StreamWriteError();
  }
  return true;
}

void RedoRecord::Complete(NativeHandle file) {
  if (!part_) return;
  // The file as the reserved room left it: reserving changes its times, though not a byte.
  FileShape old;
  if (!ShapeOf(file, old)) throw FileCreateError(path_, LastSystemError());
  if (old.id != id_) throw FileInUseError(path_);
  if (!WriteHeader(part_->Get(), HeaderOf(old, size_, pieces_.note_every, taken_.size()))) throw StreamWriteError();
  Name();
}

void RedoRecord::Name() {
  if (!Unseal(part_->Get())) throw FileCreateError(path_, LastSystemError());
  // Whole on the disk before it takes its name, so that a power cut never leaves a record's name on
  // less than a record.
  if (!SyncFile(part_->Get())) throw StreamWriteError();
  // Only a complete record goes by a record's own name, so a kill while it is written leaves just
  // its part, which the next walk removes, and a record is never mistaken for a half one. The plain
  // name comes first, then names that nobody can guess, so that no other user can hold them all; a
  // name is passed over only where no write of this file holds it, and a record of another file of
  // the same number is passed over too, as a file mounted from another volume can have one.
  for (unsigned other = 0;; ++other) {
    name_ = RedoRecordName(id_.file, other == 0 ? 0 : OtherName());
    handle_ = part_->RenameTo(name_);
    if (handle_.Valid()) break;
    const int error = LastSystemError();
    if (IsTaken(error) && (RecordOfOursFor(folder_, name_, id_) ||
                           (other == 0 && OtherRecordOfOursFor(folder_, id_, path_)))) {
      throw FileInUseError(path_);
    }
    if (!IsTaken(error) || other + 1 == kOtherNames) throw FileCreateError(path_, error);
  }
  part_.reset();
  // And under its name before the first byte of the file changes.
  if (!SyncName(folder_, handle_.Get())) throw StreamWriteError();
}

RedoRecord::~RedoRecord() {
  if (!handle_.Valid() || copying_) return;
  handle_.Reset();
  RemoveFromFolder(folder_, name_);
}

bool RedoRecord::CopyInto(NativeHandle file, const Content& bytes) {
  copying_ = true;
  Header header{};
  header.new_size = size_;
  header.chunk = pieces_.note_every;
  if (const std::optional<std::string_view> whole = bytes.Whole()) {
    return Copy(handle_.Get(), file, header, pieces_.piece, [&](std::uint64_t at, std::size_t n) -> std::optional<std::string_view> {
      return whole->substr(static_cast<std::size_t>(at), n);
    });
  }
  std::string piece;
  return Copy(handle_.Get(), file, header, pieces_.piece, FromRecord(handle_.Get(), sizeof(Header), piece));
}

bool RedoRecord::CopyInto(NativeHandle file, std::string_view bytes) { return CopyInto(file, Bytes(bytes)); }

void RedoRecord::Finished() {
  handle_.Reset();
  RemoveFromFolder(folder_, name_);
}

namespace {

// Gives the record `name` in `folder`, of the file `inode`, a kept copy's name, which no walk finishes
// or removes and which the user may open (its text follows its header), and raises the failure that
// names the file at `path` and where the record is now. Where no such name can be had, the record
// keeps its own and stops every walk here until it can.
[[noreturn]] void KeepRecord(const Folder& folder, const std::string& name, std::uint64_t inode,
                             const std::string& folder_path, const std::string& path) {
  for (unsigned other = 0; other < kOtherNames; ++other) {
    const std::string kept = KeptCopyName(other == 0 ? name : RedoRecordName(inode, OtherName()));
    if (RenameNoReplace(folder, name, kept)) throw FileChangedErrorKeptAt(path, folder_path + kept);
    if (!IsTaken(LastSystemError())) break;
  }
  throw FileChangedError(path);
}

// FinishRedoRecord, with `naming` set to the path of the file it is at: the record's, then the
// file's once it is known.
void FinishRecord(const Folder& folder, const std::string& name, const std::string& folder_path, std::string& naming) {
  if (name.ends_with(kRedoPartSuffix)) {
    // Never complete, so its file was never touched.
    if (OneOfOurs(folder, name)) RemoveFromFolder(folder, name);
    return;
  }
  UniqueHandle record = OpenInFolder(folder, name, true);
  if (!record.Valid()) {
    // Gone, a link, or a file that this user may not write, as no record of this user's is: anything
    // else is a record that could not be looked at, and stays for a walk that can.
    const int error = LastSystemError();
    if (IsGone(error) || error == AccessDenied()) return;
    throw FileOpenError(naming, error);
  }
  Read read;
  if (!Whole(record.Get(), read, naming)) return;
  const Header& header = read.header;
  const auto drop = [&] {
    record.Reset();
    RemoveFromFolder(folder, name);
  };

  std::string file_name;
  if (const int error = NameOf(folder, FileId{header.device, header.inode}, name, file_name); error != 0) {
    throw FileOpenError(naming, error);
  }
  if (file_name.empty()) {
    // A file of the folder's own volume is gone from it. One of another volume was mounted on a name
    // here, and may be whole and waiting for its mount to come back: its record may be its only text.
    if (header.device != folder.Id().volume) return;
    return drop();
  }
  const std::string path = folder_path + file_name;
  naming = path;
  UniqueHandle file = OpenInFolder(folder, file_name, true);
  if (!file.Valid()) {
    // Renamed or removed since it was found: a later walk looks for it again.
    const int error = LastSystemError();
    if (IsGone(error)) return;
    throw FileCreateError(path, error);
  }
  FileShape shape;
  if (!ShapeOf(file.Get(), shape)) throw FileOpenError(path, LastSystemError());
  // Exactly the file the record was made for: by its birth time too where the file system tells one
  // (a record made where it told none holds 0, which no birth time told matches). One that tells
  // none now is known by its number alone, as it was when its record was made; a record of an
  // earlier build on Windows still holds a creation time.
  const bool told = shape.birth_sec != 0 || shape.birth_nsec != 0;
  const bool same_file = shape.regular && shape.id == FileId{header.device, header.inode} &&
                         (!told || (shape.birth_sec == header.birth_sec && shape.birth_nsec == header.birth_nsec));
  if (!same_file) return drop();
  if (!LeftByTheWrite(file.Get(), shape, record.Get(), read)) {
    // The copy notes each chunk before its first byte: one that never began left every byte of the
    // file its own, whatever was done to it since.
    if (header.started == 0) return drop();
    // Changed since the write was cut, and neither what the record was made from nor its new text:
    // the record holds the only whole copy of what the copy wrote over. Both are left as they are.
    file.Reset();
    record.Reset();
    KeepRecord(folder, name, header.inode, folder_path, path);
  }
  // Made read-only since: as read-only as any other file.
  if (!shape.writable) throw FileCreateError(path, AccessDenied());
  // What the write takes, that this process could not give back, stops it before a byte changes.
  if (const int error = GiveBackRefused(read.taken); error != 0) throw FileCreateError(path, error);

  if (!ReserveSpace(file.Get(), header.new_size)) throw StreamWriteError();
  if (header.started == 0) {
    // Reserving changed the untouched file's times: the record must know it by them still.
    if (!ShapeOf(file.Get(), shape) || !Note(record.Get(), Header::Time{shape.change_sec, shape.change_nsec}, offsetof(Header, old_ctime))) {
      throw StreamWriteError();
    }
  }
  std::string piece;
  if (!Copy(record.Get(), file.Get(), header, std::min(header.chunk, kPiece), FromRecord(record.Get(), read.text_at, piece))) {
    throw StreamWriteError();
  }
  // What the write took goes back as the walk that was cut would have given it, after the last
  // write and on the disk before the record goes; and the record goes only once the file's last
  // write is known to have reached the file system.
  if (const int error = GiveBackWhatAWriteTook(file.Get(), read.taken); error != 0) throw FileCreateError(path, error);
  if (!read.taken.empty() && !SyncFile(file.Get())) throw StreamWriteError();
  if (!CloseChecked(file)) throw StreamWriteError();
  drop();
}

}  // namespace

void FinishRedoRecord(const Folder& folder, const std::string& name, const std::string& folder_path) {
  if (IsSwapRecordName(name)) return FinishSwapRecord(folder, name, folder_path);
  std::string naming = folder_path + name;
  try {
    FinishRecord(folder, name, folder_path, naming);
  } catch (...) {
    RethrowNamingFile(naming);
  }
}

}  // namespace platform
