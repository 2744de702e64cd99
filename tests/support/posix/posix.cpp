/*
 * Carries out posix.h's helpers with raw system calls: child processes and user switches, private
 * namespaces, mounts on a TempTree's folders, lease checks and inotify recording. Setup that
 * cannot go on throws std::runtime_error through Check, while outcomes a test judges come back as
 * values: an exit code, an errno, or an empty Mount::Root. RemoveTree serves both Mount's teardown
 * and TempTree's, and FsEvents maps each event's watch descriptor back to the folder given to
 * Watch.
 */
#include "tests/support/posix/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace test {
namespace {

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

struct stat Lstat(const std::string& path) {
  struct stat st;
  Check(::lstat(path.c_str(), &st) == 0, "lstat " + path);
  return st;
}

bool LeaseBreaking(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  // The table names a file as major:minor:inode, the device's numbers in hex.
  char id[64];
  // The spaces on both sides keep inode 42 from matching 420 or 142; device 8:1 with inode 42
  // gives " 08:01:42 ".
  std::snprintf(id, sizeof id, " %02x:%02x:%ju ", major(file.st_dev), minor(file.st_dev),
                static_cast<std::uintmax_t>(file.st_ino));
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(id) != std::string::npos) {
      return true;
    }
  }
  return false;
}

AppendingWriter::AppendingWriter(const std::string& path, std::string line)
    : thread_([this, path, line = std::move(line)] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        opened_ = true;
        // A failure is recorded rather than thrown, since an exception leaving this thread would
        // end the process.
        EXPECT_TRUE(fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
            << "the writer could not append to " << path;
        if (fd >= 0) ::close(fd);
      }) {}

AppendingWriter::~AppendingWriter() { thread_.join(); }

bool AppendingWriter::WaitsInLease(const struct stat& file) const {
  // A yes of the table is the open's wait; a missed line only asks again.
  while (!opened_) {
    if (LeaseBreaking(file)) return true;
    std::this_thread::yield();
  }
  return false;
}

int InChild(const std::function<int()>& body, rlim_t file_size_limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child;
    // _exit skips the exit handlers the child shares with the test process.
    if (file_size_limit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit rl{file_size_limit, file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by SIGKILL (9) gives 109.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int AsNobody(const std::function<int()>& body) {
  return InChild([&] {
    // The groups go before the user: once setuid drops root, the process can no longer change
    // them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 90;
    return body();
  });
}

int InOwnNamespaces(int namespaces, const std::function<void()>& body) {
  int error = 0;
  // Namespaces belong to a thread: only this one's mounts are apart, and the process's other
  // threads and later tests see the machine's as before.
  std::thread([&] {
    // Making / private recursively keeps what body mounts from propagating back to the namespace
    // the other threads share; body runs only when both steps succeed.
    if (::unshare(CLONE_NEWNS | namespaces) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error = errno;
      return;
    }
    body();
  }).join();
  return error;
}

Mount::Mount(const std::string& type, const std::string& options) {
  const std::string target = place_.Path("mnt");
  // Open to every user, like the file systems users mount.
  Check(::chmod(place_.Root().c_str(), 0755) == 0 && ::mkdir(target.c_str(), 0755) == 0, "mkdir " + target);
  int mounted = -1;
  if (type == "ext2-without-types") {
    const std::string image = place_.Path("fs.img");
    const std::string make = "truncate -s 16M '" + image + "' && mkfs.ext2 -q -F -O ^filetype '" + image +
                             "' && mount -o loop '" + image + "' '" + target + "'";
    // std::system gives 0 only when truncate, mkfs.ext2 and mount all succeed; any other status
    // leaves root_ empty.
    mounted = std::system(make.c_str());
  } else {
    mounted = ::mount(type.c_str(), target.c_str(), type.c_str(), 0, options.empty() ? nullptr : options.c_str());
  }
  if (mounted == 0) root_ = target + "/";
}

Mount::Mount(const std::function<void(const std::string& lower)>& fill_lower, const std::string& options,
             bool lower_apart) {
  const std::string target = place_.Path("mnt");
  Check(::chmod(place_.Root().c_str(), 0755) == 0 && ::mkdir(target.c_str(), 0755) == 0, "mkdir " + target);
  for (const char* layer : {"lower", "upper", "work"}) {
    Check(::mkdir(place_.Path(layer).c_str(), 0755) == 0, std::string("mkdir ") + layer);
  }
  if (lower_apart) {
    if (::mount("tmpfs", place_.Path("lower").c_str(), "tmpfs", 0, "mode=0755") != 0) return;
    lower_mounted_ = true;
  }
  // Changes to a layer while it is mounted are undefined: the lower one is whole before.
  fill_lower(place_.Path("lower/"));
  std::string layers = "lowerdir=" + place_.Path("lower") + ",upperdir=" + place_.Path("upper") +
                       ",workdir=" + place_.Path("work");
  if (!options.empty()) layers += "," + options;
  if (::mount("overlay", target.c_str(), "overlay", 0, layers.c_str()) == 0) root_ = target + "/";
}

Mount::~Mount() {
  if (!root_.empty()) {
    // The contents go before a lazy unmount, which detaches even while something holds the mount;
    // place_ is destroyed after this body, so its folders are removed only once nothing is mounted
    // on them.
    RemoveTree(root_);
    ::umount2(place_.Path("mnt").c_str(), MNT_DETACH);
  }
  if (lower_mounted_) ::umount2(place_.Path("lower").c_str(), MNT_DETACH);
}

namespace {

void RemoveAt(int parent, const char* name) {
  // O_NOFOLLOW makes a symbolic link fail the folder open, so links and files are unlinked as
  // entries and a linked folder is never followed out of the tree.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ::fchmod(fd, 0700);
    // fdopendir takes over the descriptor it gets and closedir closes it, so it gets a copy while
    // fd stays open for the children's openat.
    if (DIR* dir = ::fdopendir(::dup(fd))) {
      // Names are gathered before any removal, and each child is opened relative to fd, which
      // keeps every path one name however deep the tree.
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string n = entry->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(dir);
      for (const std::string& n : names) RemoveAt(fd, n.c_str());
    }
    ::close(fd);
    ::unlinkat(parent, name, AT_REMOVEDIR);
  } else {
    ::unlinkat(parent, name, 0);
  }
}

}  // namespace

void RemoveTree(const std::string& path) { RemoveAt(AT_FDCWD, path.c_str()); }

// Non-blocking, so Take's read returns at once when nothing is queued and its loop ends.
FsEvents::FsEvents() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { Check(fd_ >= 0, "inotify_init1"); }

FsEvents::~FsEvents() { ::close(fd_); }

void FsEvents::Watch(const std::string& folder) {
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS | IN_MOVED_TO);
  Check(wd >= 0, "inotify_add_watch " + folder);
  watches_.emplace_back(wd, dir);
}

std::vector<std::string> FsEvents::Take() {
  std::vector<std::string> events;
  alignas(inotify_event) char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is the header followed by len bytes of name and padding; a 16-byte name field
      // moves the offset by sizeof(inotify_event) + 16.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;  // the folder itself
      std::string folder;
      for (const auto& [wd, dir] : watches_) {
        if (wd == event->wd) folder = dir;
      }
      const std::string path = folder + event->name;
      // Temporary files are an implementation detail; what the file system shows of the walk is which
      // files it opened and which it replaced.
      if (path.find(".tavrolin-") != std::string::npos) continue;
      // IN_OPEN is checked before IN_ACCESS; an event with neither is the IN_MOVED_TO of a file
      // renamed into the folder.
      const char* what = (event->mask & IN_OPEN) ? "open " : (event->mask & IN_ACCESS) ? "read " : "replaced ";
      events.push_back(what + path);
    }
  }
  return events;
}

std::vector<std::string> FsEvents::Replaced() {
  std::vector<std::string> replaced;
  for (const std::string& event : Take()) {
    if (event.starts_with("replaced ")) replaced.push_back(event.substr(9));
  }
  return replaced;
}

}  // namespace test
