#include "platform/redo_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/exceptions.h"
#include "platform/write_all.h"

namespace platform {
namespace {

constexpr char kStem[] = ".tavrolin-redo-";
constexpr char kMagic[16] = "tavrolin redo 1";
constexpr char kComplete[17] = "tavrolin redo ok";
constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;

// The record: this header, the new text, then kComplete, written last. The header's progress fields
// are rewritten in place as the copy into the file goes on.
struct Header {
  char magic[16];
  std::uint64_t inode;
  std::uint64_t old_size;
  std::int64_t old_ctime_sec, old_ctime_nsec;
  std::uint64_t new_size;
  std::uint64_t chunk;
  std::uint64_t copying;     // 0 until the file may have changed: its room reserved, its bytes copied
  std::uint64_t next_chunk;  // the chunk being copied; all before it are in the file
};

bool Note(int record, std::uint64_t value, std::size_t field) {
  return WriteAll(record, std::string_view(reinterpret_cast<const char*>(&value), sizeof value),
                  static_cast<off_t>(field));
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

// Copies the text into the file chunk by chunk, noting each chunk in the record before it is
// written. `chunk_at` gives chunk c of the text, or nothing when it cannot be had.
template <class ChunkAt>
bool Copy(int record, int file, const Header& header, ChunkAt chunk_at) {
  for (std::uint64_t c = 0; c * header.chunk < header.new_size; ++c) {
    const std::optional<std::string_view> chunk = chunk_at(c);
    if (!chunk || !Note(record, c, offsetof(Header, next_chunk)) ||
        !WriteAll(file, *chunk, static_cast<off_t>(c * header.chunk))) {
      return false;
    }
  }
  return ::ftruncate(file, static_cast<off_t>(header.new_size)) == 0;
}

std::string RecordName(std::uint64_t inode) { return kStem + std::to_string(inode); }

// The name in `folder` of the file `inode`, other than `besides`; empty when there is none.
std::string NameOf(const Folder& folder, std::uint64_t inode, const std::string& besides) {
  const int fd = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// Whether the file, as `st` and its bytes show it, is in a state that the write the record was left
// for can have left it in: untouched; at its old length with the new text up to the chunk being
// copied; or longer than that only by new text that the copy wrote, up to its new length.
bool LeftByTheWrite(int file, const struct stat& st, int record, const Header& header) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (header.copying == 0) {
    return size == header.old_size && st.st_ctim.tv_sec == header.old_ctime_sec &&
           st.st_ctim.tv_nsec == header.old_ctime_nsec;
  }
  if (size == header.old_size) {
    return StartsWithText(file, record, std::min({header.next_chunk * header.chunk, size, header.new_size}),
                          header.chunk);
  }
  // The copy writes from the start on, so a file that is no longer at its old length holds new text
  // all through: grown by it, or cut to the new length once all of it was in.
  const bool grown = size > header.old_size && size <= header.new_size;
  const bool cut = size == header.new_size;
  return (grown || cut) && StartsWithText(file, record, size, header.chunk);
}

}  // namespace

bool IsRedoRecordName(std::string_view name) { return name.starts_with(kStem); }

RedoRecord::RedoRecord(const SourceFile& source, std::string_view bytes)
    : folder_(source.Ref().folder), name_(RecordName(source.Status().st_ino)) {
  fd_.Reset(::openat(folder_.Fd(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_.Valid()) {
    if (errno == EACCES || errno == EPERM) return;
    throw errno == EEXIST ? FileInUseError(source.Ref().path) : FileOpenError(source.Ref().path, errno);
  }
  const struct stat& old = source.Status();
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.inode = old.st_ino;
  header.old_size = static_cast<std::uint64_t>(old.st_size);
  header.old_ctime_sec = old.st_ctim.tv_sec;
  header.old_ctime_nsec = old.st_ctim.tv_nsec;
  header.new_size = bytes.size();
  header.chunk = kChunk;
  if (!WriteAll(fd_.Get(), std::string_view(reinterpret_cast<const char*>(&header), sizeof header)) ||
      !WriteAll(fd_.Get(), bytes, sizeof header) ||
      !WriteAll(fd_.Get(), std::string_view(kComplete, sizeof kComplete), static_cast<off_t>(sizeof header + bytes.size()))) {
    ::unlinkat(folder_.Fd(), name_.c_str(), 0);  // no destructor runs for a constructor that throws
    throw StreamWriteError();
  }
}

RedoRecord::~RedoRecord() {
  if (fd_.Valid() && !copying_) ::unlinkat(folder_.Fd(), name_.c_str(), 0);
}

void RedoRecord::Begin() {
  if (!Made()) return;
  if (!Note(fd_.Get(), 1, offsetof(Header, copying))) throw StreamWriteError();
  copying_ = true;
}

void RedoRecord::Abandon() { copying_ = false; }

bool RedoRecord::CopyInto(int fd, std::string_view bytes) {
  Header header{};
  header.new_size = bytes.size();
  header.chunk = kChunk;
  return Copy(fd_.Get(), fd, header, [&](std::uint64_t c) -> std::optional<std::string_view> {
    return bytes.substr(static_cast<std::size_t>(c * kChunk), static_cast<std::size_t>(kChunk));
  });
}

void RedoRecord::Finished() {
  ::unlinkat(folder_.Fd(), name_.c_str(), 0);
  fd_.Reset();
}

void FinishRedoRecord(const Folder& folder, const std::string& name, const std::string& folder_path) {
  const UniqueFd record(::openat(folder.Fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!record.Valid()) return;  // gone meanwhile, or not ours to touch
  const auto drop = [&] { ::unlinkat(folder.Fd(), name.c_str(), 0); };
  struct stat st;
  Header header{};
  char complete[sizeof kComplete];
  if (::fstat(record.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !ReadAt(record.Get(), reinterpret_cast<char*>(&header), sizeof header, 0) ||
      std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.chunk == 0 ||
      static_cast<std::uint64_t>(st.st_size) != sizeof header + header.new_size + sizeof kComplete ||
      !ReadAt(record.Get(), complete, sizeof complete, sizeof header + header.new_size) ||
      std::memcmp(complete, kComplete, sizeof kComplete) != 0) {
    return drop();  // killed while the record was written: the file was not touched yet
  }
  const std::string file_name = NameOf(folder, header.inode, name);
  if (file_name.empty()) return drop();
  const std::string path = folder_path + file_name;
  const UniqueFd file(::openat(folder.Fd(), file_name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.Valid()) {
    if (errno == ENOENT || errno == ELOOP) return drop();
    throw FileCreateError(path, errno);
  }
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != header.inode ||
      !LeftByTheWrite(file.Get(), st, record.Get(), header)) {
    return drop();
  }
  std::string chunk;
  if (!Note(record.Get(), 1, offsetof(Header, copying)) || !ReserveSpace(file.Get(), header.new_size)) {
    throw StreamWriteError();
  }
  const bool copied = Copy(record.Get(), file.Get(), header, [&](std::uint64_t c) -> std::optional<std::string_view> {
    const std::uint64_t at = c * header.chunk;
    chunk.resize(static_cast<std::size_t>(std::min(header.chunk, header.new_size - at)));
    if (!ReadAt(record.Get(), chunk.data(), chunk.size(), sizeof header + at)) return std::nullopt;
    return chunk;
  });
  if (!copied) throw StreamWriteError();
  drop();
}

}  // namespace platform
