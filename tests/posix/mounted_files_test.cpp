// What a mount puts over a file's name in a folder of the user's, as containers bind single files:
// the folder's listing tells of the file under the mount, not of what the name leads to. A setting
// of the kernel's, a device, a pipe or a pinned namespace bound there is no file of anyone's: the
// walk passes it over as it passes over a device it lists, opens nothing of it and tells nothing of
// it, and goes on. Each is the test's own, on a thread with namespaces of its own (a host name, a
// network with its sysfs, a trace instance), so that nothing a walk might do reaches the machine's.
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/folder_walk.h"
#include "files/rewrite.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "platform/folder.h"
#include "platform/text_lines.h"
#include "tests/support/posix/posix.h"

namespace posix_mounted_files_test {
namespace {

constexpr char kOld[] = "a\nb\n";
constexpr char kNew[] = "a\r\nb\r\n";

// Undoes, last first, what a case set up outside its namespace's reach (a trace instance).
class Undo {
 public:
  ~Undo() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
  }
  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

struct Bound {
  const char* what;
  const char* name;  // the name in the tree that it is bound onto; the walk's ending is its last three
  int namespaces;    // besides the mount namespace
  // Makes what is bound, with `place` a folder of the test's outside the tree, and returns its path;
  // "" where the machine cannot have it, with `lacking` saying why.
  std::function<std::string(const std::string& place, Undo& undo, std::string& lacking)> make;
  bool compared;  // read before and after, which changes nothing of it
};
void PrintTo(const Bound& bound, std::ostream* os) { *os << bound.what; }

// A file system mounted at `place`/fs for the thread's namespace.
bool MountAt(const std::string& place, const char* type, std::string& lacking) {
  const std::string at = place + "/fs";
  if (::mkdir(at.c_str(), 0755) == 0 && ::mount(type, at.c_str(), type, 0, nullptr) == 0) return true;
  lacking = std::string("this machine cannot mount ") + type + ": " + std::strerror(errno);
  return false;
}

std::string ReadAll(const std::string& path) {
  std::string bytes(4096, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const ssize_t n = fd < 0 ? -1 : ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

class MountedOntoAFileName : public testing::TestWithParam<Bound> {};

TEST_P(MountedOntoAFileName, IsPassedOverUnopenedAndTheWalkGoesOn) {
  const Bound& bound = GetParam();
  test::TempTree place, tree;
  const std::string name = bound.name;
  const std::string ending = name.substr(name.size() - 3);
  tree.File(name, "");
  tree.File("user." + ending, kOld);
  std::string lacking;
  const int error = test::InOwnNamespaces(bound.namespaces, [&] {
    Undo undo;
    const std::string source = bound.make(place.Root(), undo, lacking);
    if (source.empty()) return;
    ASSERT_EQ(::mount(source.c_str(), tree.Path(name).c_str(), nullptr, MS_BIND, nullptr), 0)
        << source << ": " << std::strerror(errno);
    undo.Add([&] { ::umount2(tree.Path(name).c_str(), MNT_DETACH); });
    const std::string before = bound.compared ? ReadAll(source) : "";
    // The kernel tells of every open of what the name leads to, whatever file system it is on and
    // whoever opens it, so what is bound is the test's own; a look through a handle that opens
    // nothing is no open.
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(events, tree.Path(name).c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);

    platform::TStrings lines;
    std::vector<std::string> left;
    int rewritten = 0;
    try {
      files::WalkFolder(tree.Root(), platform::faAnyFile,
                        files::WalkHost{[&] { return ending; }, lines, {}, [&] { ++rewritten; },
                                        [&](const std::string& below) { left.push_back(below); }});
    } catch (const platform::Exception& e) {
      ADD_FAILURE() << e.what();
    }
    char buffer[4096];
    EXPECT_LT(::read(events, buffer, sizeof buffer), 0) << "opened";
    ::close(events);
    EXPECT_EQ(rewritten, 1);
    EXPECT_EQ(left, std::vector<std::string>{}) << "told as a file that is not text";
    EXPECT_EQ(tree.Read("user." + ending), kNew);
    if (bound.compared) {
      EXPECT_EQ(ReadAll(source), before);
    }
    const struct stat now = test::Lstat(tree.Path(name));
    struct stat made {};
    ASSERT_EQ(::stat(source.c_str(), &made), 0);
    EXPECT_TRUE(now.st_dev == made.st_dev && now.st_ino == made.st_ino) << "the name no longer leads to it";
    // Reached by its path alone, it is passed over the same way.
    try {
      EXPECT_FALSE(files::RewriteLineBreaks(tree.Path(name), lines));
    } catch (const platform::Exception& e) {
      ADD_FAILURE() << e.what();
    }
  });
  ASSERT_EQ(error, 0) << "no namespaces of the test's own: " << std::strerror(error);
  if (!lacking.empty()) GTEST_SKIP() << lacking;
}

INSTANTIATE_TEST_SUITE_P(
    Of, MountedOntoAFileName,
    testing::Values(
        // Through a proc of the test's own: the machine's proc is one file system for every program,
        // whose opens of the host name the kernel would tell too.
        Bound{"TheHostName", "h.ame", CLONE_NEWUTS,
              [](const std::string& place, Undo&, std::string& lacking) {
                if (!MountAt(place, "proc", lacking)) return std::string();
                const char name[] = "tavrolin-test";
                EXPECT_EQ(::sethostname(name, sizeof name - 1), 0) << std::strerror(errno);
                return place + "fs/sys/kernel/hostname";
              },
              true},
        Bound{"AnAliasInTheSysfsOfANewNetwork", "lo.ias", CLONE_NEWNET,
              [](const std::string& place, Undo&, std::string& lacking) {
                if (!MountAt(place, "sysfs", lacking)) return std::string();
                const std::string alias = place + "fs/class/net/lo/ifalias";
                const int fd = ::open(alias.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_TRUE(fd >= 0 && ::write(fd, "tavrolin\n", 9) == 9) << std::strerror(errno);
                ::close(fd);
                return alias;
              },
              true},
        Bound{"TheTracerOfATraceInstance", "x.cer", 0,
              [](const std::string& place, Undo& undo, std::string& lacking) {
                if (!MountAt(place, "tracefs", lacking)) return std::string();
                undo.Add([at = place + "fs"] { ::umount2(at.c_str(), MNT_DETACH); });
                const std::string instance = place + "fs/instances/tavrolin-test-" + std::to_string(::getpid());
                if (::mkdir(instance.c_str(), 0755) != 0) {
                  lacking = std::string("no trace instance: ") + std::strerror(errno);
                  return std::string();
                }
                undo.Add([instance] { ::rmdir(instance.c_str()); });
                return instance + "/current_tracer";
              },
              true},
        // A node of the test's own for the null device, which every program opens by /dev/null.
        Bound{"TheNullDevice", "n.txt", 0,
              [](const std::string& place, Undo&, std::string& lacking) {
                const std::string null = place + "null";
                if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                  lacking = std::string("no device node of the test's own: ") + std::strerror(errno);
                  return std::string();
                }
                // On a folder mounted nodev the node opens for nobody, and no open of it would show.
                const int opened = ::open(null.c_str(), O_RDONLY | O_CLOEXEC);
                if (opened < 0) {
                  lacking = std::string("a device node of the test's own does not open: ") + std::strerror(errno);
                  return std::string();
                }
                ::close(opened);
                return null;
              },
              false},
        Bound{"APipe", "p.txt", 0,
              [](const std::string& place, Undo&, std::string&) {
                const std::string pipe = place + "pipe";
                EXPECT_EQ(::mkfifo(pipe.c_str(), 0666), 0) << std::strerror(errno);
                return pipe;
              },
              false},
        // As `ip netns add` pins one.
        Bound{"APinnedNetwork", "blue.net", CLONE_NEWNET,
              [](const std::string&, Undo&, std::string&) { return std::string("/proc/thread-self/ns/net"); },
              false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace posix_mounted_files_test
