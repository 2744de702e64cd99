// Folders of the kernel's own file systems inside the walked tree, as in a chroot or a container's
// root with proc, sysfs and the cgroups mounted in it: they hold only the kernel's settings, state
// and pipes, never a file of anyone's, so the walk passes them over as folders that are not there
// and opens nothing in them, whatever ending their files end in. Each file system here is the test's
// own, on a thread with namespaces of its own (a new cgroup, a new trace instance, the sysfs of a
// new network namespace, the message queues of a new IPC namespace), so that nothing a walk might
// do there reaches the machine's settings.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_calls.h"
#include "tests/support/posix/posix.h"

namespace posix_kernel_folders_test {
namespace {

using platform::file_calls::Call;
using platform::file_calls::Outcome;
using Names = std::vector<std::string>;

constexpr char kOld[] = "a\nb\n";
constexpr char kNew[] = "a\r\nb\r\n";
// What the kernel's files end in: memory.failcnt and rps_flow_cnt, limit_max, current_tracer,
// cgroup.max.depth.
const Names kEndings = {"cnt", "max", "cer", "pth"};

struct Kind {
  const char* what;
  const char* type;
  const char* options;
  int namespaces;  // besides the mount namespace
  // A folder that the test makes in the file system for itself, its name followed by a number of
  // its own, and binds into the tree: a new cgroup, a new trace instance. Where it is empty, the
  // folder `bound` below the mount is bound as it is.
  const char* made;
  const char* bound;
  bool queues;  // makes a message queue for each ending in it
};
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.what; }

// A kernel file system mounted at `place`, outside the walked tree, and a folder of it bound into
// the tree at `at`, for as long as this lives. Made on a thread with namespaces of its own.
class KernelFolder {
 public:
  KernelFolder(const Kind& kind, const std::string& place, const std::string& at) : place_(place), at_(at) {
    if (::mount(kind.type, place.c_str(), kind.type, 0, *kind.options != '\0' ? kind.options : nullptr) != 0) {
      error_ = errno;
      // The kernel lacks the file system; or, for a cgroup of the first version, the controller,
      // or has it in the second version's tree, as a machine has it one way or the other.
      const bool v1 = std::strcmp(kind.type, "cgroup") == 0;
      if (error_ == ENODEV || (v1 && (error_ == EBUSY || error_ == EINVAL || error_ == ENOENT))) {
        lacking_ = std::string("this machine cannot mount ") + kind.type + " " + kind.options + ": " + std::strerror(error_);
      }
      return;
    }
    mounted_ = true;
    std::string source = place + "/" + kind.bound;
    if (*kind.made != '\0') {
      static int serial = 0;
      made_ = place + "/" + kind.made + std::to_string(::getpid()) + "-" + std::to_string(serial++);
      if (::mkdir(made_.c_str(), 0755) != 0) {
        error_ = errno;
        made_.clear();
        return;
      }
      source = made_;
    }
    for (const std::string& ending : kEndings) {
      if (!kind.queues) break;
      const int queue = ::open((place + "/queue." + ending).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (queue < 0) error_ = errno;
      ::close(queue);
    }
    if (error_ == 0 && ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) error_ = errno;
    bound_ = error_ == 0;
  }
  ~KernelFolder() {
    if (bound_) ::umount2(at_.c_str(), MNT_DETACH);
    if (!made_.empty()) ::rmdir(made_.c_str());
    if (mounted_) ::umount2(place_.c_str(), MNT_DETACH);
  }
  KernelFolder(const KernelFolder&) = delete;
  KernelFolder& operator=(const KernelFolder&) = delete;

  int Error() const { return error_; }
  // Why the test cannot run on this machine; empty where it can.
  const std::string& Lacking() const { return lacking_; }

 private:
  std::string place_, at_, made_, lacking_;
  int error_ = 0;
  bool mounted_ = false, bound_ = false;
};

// What the kernel's folder holds, as the test sees it by listing it (which opens no file): every
// name in it at any depth, and the bytes and modification time of each file with one of the
// endings, read once before the walks and once after.
struct Contents {
  std::set<std::string> names;
  std::map<std::string, std::pair<std::string, std::int64_t>> matching;
};

void Gather(const std::string& folder, Contents& contents) {
  DIR* dir = ::opendir(folder.c_str());
  ASSERT_NE(dir, nullptr) << folder;
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    contents.names.insert(name);
    const std::string path = folder + "/" + name;
    const struct stat st = test::Lstat(path);
    if (S_ISDIR(st.st_mode)) folders.push_back(path);
    if (!S_ISREG(st.st_mode)) continue;
    for (const std::string& ending : kEndings) {
      if (!name.ends_with(ending)) continue;
      std::string bytes(4096, '\0');
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const ssize_t n = fd < 0 ? -1 : ::read(fd, bytes.data(), bytes.size());
      ::close(fd);
      bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      contents.matching[path] = {bytes, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
  }
  ::closedir(dir);
  for (const std::string& path : folders) Gather(path, contents);
}

// What the kernel saw of the folder at `folder` and of the entries in it: "listed" when the folder
// was read, and "opened NAME" or "changed NAME" for an entry. The folder itself opened, as any folder
// is on the way to its listing, is not told.
class Seen {
 public:
  explicit Seen(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE), 0)
        << folder << ": " << std::strerror(errno);
  }
  ~Seen() { ::close(fd_); }
  Seen(const Seen&) = delete;
  Seen& operator=(const Seen&) = delete;

  Names Take() {
    Names seen;
    alignas(inotify_event) char buffer[1 << 14];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) {
          if ((event->mask & IN_ACCESS) != 0) seen.push_back("listed");
          continue;
        }
        seen.push_back(std::string((event->mask & (IN_OPEN | IN_ACCESS)) != 0 ? "opened " : "changed ") + event->name);
      }
    }
    return seen;
  }

 private:
  int fd_;
};

// Every name that the file layer opened a file or folder by, while it lives, on any thread.
class Opened {
 public:
  Opened()
      : hook_([this](Call call, std::string_view name) {
          if (call != Call::kOpen) return Outcome{};
          const std::lock_guard lock(mutex_);
          names_.emplace_back(name);
          return Outcome{};
        }) {}
  Names Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(names_, {});
  }

 private:
  std::mutex mutex_;
  Names names_;
  platform::file_calls::ScopedHook hook_;
};

// A tree of the user's files with each ending, beside and below a folder "kernel/" of the kernel's
// file system `kind`; runs `body` with them and the folder's contents as they were before, on a
// thread with namespaces of its own. Yields why the machine cannot have the file system, or "".
std::string WithKernelFolder(const Kind& kind,
                             const std::function<void(const test::TempTree& tree, const Contents& before)>& body) {
  test::TempTree place, tree;
  place.Folder("fs");
  tree.Folder("kernel");
  tree.Folder("sub");
  for (const std::string& ending : kEndings) {
    tree.File("user." + ending, kOld);
    tree.File("sub/user." + ending, kOld);
  }
  std::string lacking;
  const int error = test::InOwnNamespaces(kind.namespaces, [&] {
    const KernelFolder kernel(kind, place.Path("fs"), tree.Path("kernel"));
    lacking = kernel.Lacking();
    if (!lacking.empty()) return;
    ASSERT_EQ(kernel.Error(), 0) << std::strerror(kernel.Error());
    Contents before;
    Gather(tree.Path("kernel"), before);
    ASSERT_FALSE(before.matching.empty()) << "no file of the kernel's ends in one of the endings";
    body(tree, before);
    Contents after;
    Gather(tree.Path("kernel"), after);
    EXPECT_EQ(after.matching, before.matching) << "a file of the kernel's changed";
  });
  EXPECT_EQ(error, 0) << "no namespaces of the test's own: " << std::strerror(error);
  return lacking;
}

class KernelFolders : public testing::TestWithParam<Kind> {};

TEST_P(KernelFolders, InTheTreeArePassedOverAndNothingInThemIsOpened) {
  const std::string lacking = WithKernelFolder(GetParam(), [](const test::TempTree& tree, const Contents& before) {
    for (const std::string& ending : kEndings) {
      SCOPED_TRACE(ending);
      Seen seen(tree.Path("kernel"));
      Opened opened;
      try {
        test::Walk(tree.Root(), ending);
      } catch (const platform::Exception& e) {
        ADD_FAILURE() << e.what();
      }
      for (const std::string& name : opened.Take()) EXPECT_EQ(before.names.count(name), 0u) << "opened " << name;
      EXPECT_EQ(seen.Take(), Names{});
      EXPECT_EQ(tree.Read("user." + ending), kNew);
      EXPECT_EQ(tree.Read("sub/user." + ending), kNew);
    }
  });
  if (!lacking.empty()) GTEST_SKIP() << lacking;
}

// Only a caller other than the program can start there, since no program runs from such a file
// system: a walk of no file of anyone's, which has nothing to do and is done.
TEST_P(KernelFolders, AsTheStartFolderAreWalkedAsAFolderThatIsNotThere) {
  const std::string lacking = WithKernelFolder(GetParam(), [](const test::TempTree& tree, const Contents&) {
    for (const std::string& ending : kEndings) {
      SCOPED_TRACE(ending);
      Seen seen(tree.Path("kernel"));
      Opened opened;
      try {
        test::Walk(tree.Path("kernel/"), ending);
      } catch (const platform::Exception& e) {
        ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(opened.Take(), Names{tree.Path("kernel/")});
      EXPECT_EQ(seen.Take(), Names{});
    }
  });
  if (!lacking.empty()) GTEST_SKIP() << lacking;
}

// Where the file system cannot say what it is, the folder may be the kernel's: it fails as a folder
// that cannot be opened, and the walk stops rather than go into it or leave it out in silence.
TEST(KernelFolders, AFolderWhoseFileSystemCannotBeToldStopsTheWalk) {
  test::TempTree tree;
  tree.Folder("sub");
  tree.File("sub/a.php", kOld);
  std::mutex mutex;  // over the two below: the hook is called from the walk's threads at once
  bool in_sub = false;
  int looks = 0;
  const platform::file_calls::ScopedHook hook([&](Call call, std::string_view name) {
    const std::lock_guard lock(mutex);
    if (call == Call::kOpen) in_sub = name == "sub";
    // The second look at the folder just opened, after its status: its file system's.
    if (call == Call::kStatus && in_sub && ++looks == 2) return Outcome{EIO};
    return Outcome{};
  });
  try {
    test::Walk(tree.Root());
    ADD_FAILURE() << "no failure";
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Value(), test::OpenFailure(tree.Path("sub/"), EIO));
  }
  EXPECT_EQ(looks, 2);
  EXPECT_EQ(tree.Read("sub/a.php"), kOld);
}

INSTANTIATE_TEST_SUITE_P(
    Of, KernelFolders,
    testing::Values(Kind{"cgroup2", "cgroup2", "", 0, "tavrolin-test-", "", false},
                    Kind{"MemoryCgroup", "cgroup", "memory", 0, "tavrolin-test-", "", false},
                    Kind{"TraceInstance", "tracefs", "", 0, "instances/tavrolin-test-", "", false},
                    Kind{"SysfsOfANewNetwork", "sysfs", "", CLONE_NEWNET, "", "devices/virtual/net/lo", false},
                    Kind{"MessageQueues", "mqueue", "", CLONE_NEWIPC, "", "", true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace posix_kernel_folders_test
