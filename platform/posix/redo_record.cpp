#include "platform/posix/redo_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/exceptions.h"
#include "platform/posix/write_all.h"

namespace platform {
namespace {

constexpr char kMagic[16] = "tavrolin redo 2";
constexpr char kComplete[16] = "tavrolin redo.";
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;

// The record: this header, the new text, then kComplete. The progress fields at the end are
// rewritten in place as the copy into the file goes on.
struct Header {
  char magic[16];
  // Which file: with the birth time, a new file that got the old one's inode number is not it.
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
};

struct Identity {
  std::uint64_t device, inode;
  std::int64_t birth_sec, birth_nsec;
};

Identity IdentityOf(int fd) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0) return {};
  const bool born = (st.stx_mask & STATX_BTIME) != 0;
  return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, born ? st.stx_btime.tv_sec : 0,
          born ? std::int64_t{st.stx_btime.tv_nsec} : 0};
}

template <class Field>
bool Note(int record, const Field& value, std::size_t offset) {
  return WriteAll(record, std::string_view(reinterpret_cast<const char*>(&value), sizeof value),
                  static_cast<off_t>(offset));
}

bool ReadAt(int fd, char* out, std::size_t size, std::uint64_t at) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t Chunks(const Header& header) { return (header.new_size + header.chunk - 1) / header.chunk; }

// Copies the text into the file chunk by chunk, noting each chunk in the record before it is
// written, then cuts the file to its new length. `chunk_at` gives chunk c, or nothing when it
// cannot be had.
template <class ChunkAt>
bool Copy(int record, int file, const Header& header, ChunkAt chunk_at) {
  for (std::uint64_t c = 0; c < Chunks(header); ++c) {
    const std::optional<std::string_view> chunk = chunk_at(c);
    if (!chunk || !Note(record, c + 1, offsetof(Header, started)) ||
        !WriteAll(file, *chunk, static_cast<off_t>(c * header.chunk))) {
      return false;
    }
  }
  return ::ftruncate(file, static_cast<off_t>(header.new_size)) == 0;
}

// Whether the part `name` in `folder` is one of this program's: it begins as a record does, or is
// still empty, as a kill right after it was made leaves it.
bool OneOfOurs(const Folder& folder, const std::string& name) {
  const UniqueFd fd(::openat(folder.Handle(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  char magic[sizeof kMagic];
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return st.st_size == 0 || (ReadAt(fd.Get(), magic, sizeof magic, 0) && std::memcmp(magic, kMagic, sizeof kMagic) == 0);
}

// The name in `folder` of the file `inode`, other than `besides`; empty when there is none.
std::string NameOf(const Folder& folder, std::uint64_t inode, const std::string& besides) {
  const int fd = ::openat(folder.Handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    ::close(fd);
    return {};
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_ino == inode && besides != entry->d_name) return entry->d_name;
  }
  return {};
}

// Whether the file's first `length` bytes are the record's text.
bool StartsWithText(int file, int record, std::uint64_t length, std::uint64_t chunk) {
  std::string in_file(static_cast<std::size_t>(std::min(length, chunk)), '\0'), in_record = in_file;
  for (std::uint64_t at = 0; at < length; at += chunk) {
    const auto n = static_cast<std::size_t>(std::min(chunk, length - at));
    if (!ReadAt(file, in_file.data(), n, at) || !ReadAt(record, in_record.data(), n, sizeof(Header) + at) ||
        std::memcmp(in_file.data(), in_record.data(), n) != 0) {
      return false;
    }
  }
  return true;
}

bool SameTime(const timespec& t, const Header::Time& noted) { return t.tv_sec == noted.sec && t.tv_nsec == noted.nsec; }

// Whether the file, as `st` and its bytes show it, is in a state that the write the record was left
// for can have left it in: untouched; at its old length with the new text
// in every chunk before the one being written; or longer only by new text, up to its new length.
bool LeftByTheWrite(int file, const struct stat& st, int record, const Header& header) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (header.started == 0) {
    return size == header.old_size && SameTime(st.st_ctim, header.old_ctime);
  }
  if (size == header.old_size) {
    const std::uint64_t written = std::min((header.started - 1) * header.chunk, header.new_size);
    return StartsWithText(file, record, std::min(written, size), header.chunk);
  }
  // The copy writes from the start on, so a file no longer at its old length holds new text all
  // through: grown by it, or cut to the new length once all of it was in.
  const bool grown = size > header.old_size && size <= header.new_size;
  return (grown || size == header.new_size) && StartsWithText(file, record, size, header.chunk);
}

// Whether the record reads as one of this program's, whole: anything else under a record's name is
// left alone.
bool Whole(int record, Header& header) {
  struct stat st;
  char complete[sizeof kComplete];
  if (::fstat(record, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < sizeof header + sizeof kComplete ||
      !ReadAt(record, reinterpret_cast<char*>(&header), sizeof header, 0) ||
      std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.chunk != kChunk ||
      header.new_size != static_cast<std::uint64_t>(st.st_size) - sizeof header - sizeof kComplete ||
      header.started > Chunks(header)) {
    return false;
  }
  return ReadAt(record, complete, sizeof complete, sizeof header + header.new_size) &&
         std::memcmp(complete, kComplete, sizeof kComplete) == 0;
}

}  // namespace

RedoRecord::RedoRecord(const SourceFile& source, int fd, std::string_view bytes)
    : folder_(source.Ref().folder), name_(RedoRecordName(source.Status().st_ino)) {
  const std::string part = name_ + kRedoPartSuffix;
  std::optional<TempFile> made;
  made.emplace(folder_, 0600, part);
  // A part that a kill left, found before the walk came to this folder's listing.
  if (!made->Valid() && errno == EEXIST && OneOfOurs(folder_, part) && ::unlinkat(folder_.Handle(), part.c_str(), 0) == 0) {
    made.emplace(folder_, 0600, part);
  }
  TempFile& temp = *made;
  if (!temp.Valid()) {
    if (errno == EACCES || errno == EPERM) return;
    throw FileCreateError(source.Ref().path, errno);
  }
  // The file as the reserved room left it: reserving changes its times, though not a byte.
  struct stat old;
  if (::fstat(fd, &old) != 0) throw FileCreateError(source.Ref().path, errno);
  const Identity id = IdentityOf(fd);
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.device = old.st_dev;
  header.inode = old.st_ino;
  header.birth_sec = id.birth_sec;
  header.birth_nsec = id.birth_nsec;
  header.old_size = static_cast<std::uint64_t>(old.st_size);
  header.old_ctime = {old.st_ctim.tv_sec, old.st_ctim.tv_nsec};
  header.new_size = bytes.size();
  header.chunk = kChunk;
  if (!WriteAll(temp.Fd(), std::string_view(reinterpret_cast<const char*>(&header), sizeof header)) ||
      !WriteAll(temp.Fd(), bytes, sizeof header) ||
      !WriteAll(temp.Fd(), std::string_view(kComplete, sizeof kComplete), static_cast<off_t>(sizeof header + bytes.size()))) {
    throw StreamWriteError();
  }
  // Only a complete record goes by a record's own name, so a kill while it is written leaves just
  // its part, which the next walk removes, and a record is never mistaken for a half one.
  if (temp.RenameNoReplace(name_) != 0) {
    if (errno == EEXIST) throw FileInUseError(source.Ref().path);
    throw FileCreateError(source.Ref().path, errno);
  }
  fd_ = temp.Take();
}

RedoRecord::~RedoRecord() {
  if (fd_.Valid() && !copying_) ::unlinkat(folder_.Handle(), name_.c_str(), 0);
}

bool RedoRecord::CopyInto(int fd, std::string_view bytes) {
  copying_ = true;
  Header header{};
  header.new_size = bytes.size();
  header.chunk = kChunk;
  return Copy(fd_.Get(), fd, header, [&](std::uint64_t c) -> std::optional<std::string_view> {
    return bytes.substr(static_cast<std::size_t>(c * kChunk), static_cast<std::size_t>(kChunk));
  });
}

void RedoRecord::Finished() {
  ::unlinkat(folder_.Handle(), name_.c_str(), 0);
  fd_.Reset();
}

void FinishRedoRecord(const Folder& folder, const std::string& name, const std::string& folder_path) {
  if (name.ends_with(kRedoPartSuffix)) {
    // Never complete, so its file was never touched.
    if (OneOfOurs(folder, name)) ::unlinkat(folder.Handle(), name.c_str(), 0);
    return;
  }
  const UniqueFd record(::openat(folder.Handle(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  Header header{};
  if (!record.Valid() || !Whole(record.Get(), header)) return;
  const auto drop = [&] { ::unlinkat(folder.Handle(), name.c_str(), 0); };

  const std::string file_name = NameOf(folder, header.inode, name);
  if (file_name.empty()) return drop();
  const std::string path = folder_path + file_name;
  UniqueFd file(::openat(folder.Handle(), file_name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.Valid()) {
    if (errno == ENOENT || errno == ELOOP) return drop();
    throw FileCreateError(path, errno);
  }
  struct stat st;
  const Identity id = IdentityOf(file.Get());
  const bool same_file = ::fstat(file.Get(), &st) == 0 && S_ISREG(st.st_mode) && id.device == header.device &&
                         id.inode == header.inode &&
                         (header.birth_sec == 0 || (id.birth_sec == header.birth_sec && id.birth_nsec == header.birth_nsec));
  if (!same_file || !LeftByTheWrite(file.Get(), st, record.Get(), header)) return drop();
  // Made read-only since: as read-only as any other file.
  if ((st.st_mode & 0222) == 0) throw FileCreateError(path, EACCES);

  if (!ReserveSpace(file.Get(), header.new_size)) throw StreamWriteError();
  if (header.started == 0) {
    // Reserving changed the untouched file's times: the record must know it by them still.
    if (::fstat(file.Get(), &st) != 0 ||
        !Note(record.Get(), Header::Time{st.st_ctim.tv_sec, st.st_ctim.tv_nsec}, offsetof(Header, old_ctime))) {
      throw StreamWriteError();
    }
  }
  std::string chunk;
  const bool copied = Copy(record.Get(), file.Get(), header, [&](std::uint64_t c) -> std::optional<std::string_view> {
    const std::uint64_t at = c * header.chunk;
    chunk.resize(static_cast<std::size_t>(std::min(header.chunk, header.new_size - at)));
    if (!ReadAt(record.Get(), chunk.data(), chunk.size(), sizeof header + at)) return std::nullopt;
    return chunk;
  });
  // The record goes only once the file's last write is known to have reached the file system.
  if (!copied || file.Close() != 0) throw StreamWriteError();
  drop();
}

}  // namespace platform
