// The system calls of the POSIX file layer, each with the shape of the call it stands for, and each
// asking the file layer's seam (platform/file_calls.h) first. Every call on a file or folder in
// platform/posix/ goes through here, so that a test can fail any one of them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>

struct error_context;

namespace platform::sys {

int openat(int dir, const char* name, int flags, mode_t mode = 0);
int fstat(int fd, struct stat* st);
int fstatat(int dir, const char* name, struct stat* st, int flags);
int fstatfs(int fd, struct statfs* st);
int statx(int dir, const char* name, int flags, unsigned mask, struct statx* st);
DIR* fdopendir(int fd);
// Sets errno to 0 before it asks, as a caller of readdir must, to tell the end from a failure.
dirent* readdir(DIR* dir);
ssize_t read(int fd, void* out, std::size_t size);
ssize_t pread(int fd, void* out, std::size_t size, off_t at);
ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t at);
int fcntl(int fd, int command, int arg = 0);
// A second descriptor of the same open file or folder, closed on exec.
int dup_cloexec(int fd);
int fcntl_lock(int fd, int command, struct flock* lock);
// A write lock on the whole file, held by its open file description: gone with its last descriptor.
int lock_whole(int fd);
int fallocate(int fd, int mode, off_t at, off_t size);
int ftruncate(int fd, off_t size);
int close(int fd);
int fsync(int fd);
int syncfs(int fd);
int unlinkat(int dir, const char* name, int flags);
int renameat(int dir, const char* from, int to_dir, const char* to);
int renameat2(int dir, const char* from, int to_dir, const char* to, unsigned flags);
int linkat(int dir, const char* from, int to_dir, const char* to, int flags);
int fchown(int fd, uid_t owner, gid_t group);
int fchmod(int fd, mode_t mode);
int faccessat(int dir, const char* name, int mode, int flags);
ssize_t flistxattr(int fd, char* names, std::size_t size);
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
int fremovexattr(int fd, const char* name);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
int attr_copy_fd(const char* from_name, int from, const char* to_name, int to,
                 int (*check)(const char*, struct error_context*), struct error_context* context);

}  // namespace platform::sys
