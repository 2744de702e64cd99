// Helpers that only POSIX has: child processes, other users, mounts of their own, and a recorder of
// the kernel's file events for seeing what the walk touched and in which order.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/support.h"

namespace test {

struct stat Lstat(const std::string& path);

// Whether the kernel is breaking a lease on `file` (as stat showed it): a program asked to open it
// for writing, and waits in that open until the lease is let go. The kernel's table lists every
// file system's leases, so the file is told by its device and inode both: the tests beside this one
// lease files of the same inode number on file systems of their own. A table longer than a page is
// read in parts while other tests change it, so a look may miss the line: only a yes tells.
bool LeaseBreaking(const struct stat& file);

// Another program that opens the file at `path` for writing and appends a line to it, as a logger
// does, on a thread of its own that starts at once. It goes when the file lets it: a walk's lease
// holds its open back.
class AppendingWriter {
 public:
  explicit AppendingWriter(const std::string& path, std::string line = "logged\n");
  // Waits for the open to end.
  ~AppendingWriter();
  AppendingWriter(const AppendingWriter&) = delete;
  AppendingWriter& operator=(const AppendingWriter&) = delete;

  // Waits until the open either waits in a lease on `file` (true) or has returned (false: no lease
  // held it). For a caller that holds the lease's holder meanwhile, so that the open cannot return
  // first where a lease holds it: the wait ends on one of the two, never on the clock.
  bool WaitsInLease(const struct stat& file) const;

 private:
  std::atomic<bool> opened_ = false;
  std::thread thread_;
};

// Runs `body` in a child process, optionally under a file-size limit (the way a full disk meets a
// write, with SIGXFSZ ignored), and returns its exit code, or 100 + the signal that ended it.
int InChild(const std::function<int()>& body, rlim_t file_size_limit = RLIM_INFINITY);

// Runs `body` as the unprivileged user nobody, in a child process: root reads and writes everything.
// Returns as InChild does, or 90 when the user could not be taken.
int AsNobody(const std::function<int()>& body);
inline constexpr uid_t kNobody = 65534;

// Runs `body` on a thread of its own that has left the process's mount namespace, and the others
// that `namespaces` names for unshare (CLONE_NEWNET, CLONE_NEWIPC): whatever it mounts is seen by
// no other thread, goes when it ends, and shows the network and message queues of its own. Yields
// the system's error code when the namespaces could not be had, or 0 once `body` has run.
int InOwnNamespaces(int namespaces, const std::function<void()>& body);

// A file system of its own on a fresh folder, unmounted and removed again at the end: for behaviour
// that only some file systems show.
class Mount {
 public:
  // `type` is "ramfs", "tmpfs" (with `options` such as "size=64k"), or "ext2-without-types", an ext2
  // image whose listing gives no entry types, on a loop device.
  explicit Mount(const std::string& type, const std::string& options = "");
  // An overlay, as containers use: its lower layer, which `fill_lower` fills before the mount
  // (given that layer's root, ending in '/'), under an empty upper layer, on the file system of the
  // system's temporary folder; with `lower_apart`, the lower layer on a tmpfs of its own, whose
  // files the overlay then shows on another device than the upper layer's. `options` are added to
  // the layers'.
  Mount(const std::function<void(const std::string& lower)>& fill_lower, const std::string& options = "",
        bool lower_apart = false);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  // The mounted folder, ending in '/'; empty when the system would not mount it.
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + relative; }
  // Where an overlay keeps `relative` of its lower layer, which it never writes.
  std::string Lower(const std::string& relative) const { return place_.Path("lower/" + relative); }

 private:
  TempTree place_;
  std::string root_;
  bool lower_mounted_ = false;
};

// Removes a tree of any depth, also one whose paths are longer than the system takes.
void RemoveTree(const std::string& path);

// Records, in the order the kernel saw them, the files opened, read and renamed into place in the
// folders it watches.
class FsEvents {
 public:
  FsEvents();
  ~FsEvents();
  FsEvents(const FsEvents&) = delete;
  FsEvents& operator=(const FsEvents&) = delete;

  void Watch(const std::string& folder);
  // "open <path>", "read <path>" and "replaced <path>", for every event since the last call.
  std::vector<std::string> Take();
  // Only the paths that were replaced, in order.
  std::vector<std::string> Replaced();

 private:
  int fd_;
  std::vector<std::pair<int, std::string>> watches_;
};

}  // namespace test
