#include "tests/support/posix/held_calls.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace test {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

// Stops the calls of `numbers` for the tracer and lets every other call through.
bool InstallFilter(const std::vector<long>& numbers) {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (long number : numbers) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

std::string PathOfDescriptor(const Call& call, int arg) {
  const std::string link = "/proc/" + std::to_string(call.thread) + "/fd/" + std::to_string(call.args[arg]);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

platform::FileId IdOfDescriptor(const Call& call, int arg) {
  struct stat st;
  const std::string link = "/proc/" + std::to_string(call.thread) + "/fd/" + std::to_string(call.args[arg]);
  if (::stat(link.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// The first argument is the descriptor for write, pwrite64, fallocate and ftruncate: only one that
// stands for a file is a step of the walk, not the child's own output nor a pipe (the sanitizers
// write to one of their own to probe memory).
bool OnAFile(const Call& call) {
  const bool on_descriptor = call.number == SYS_write || call.number == SYS_pwrite64 ||
                             call.number == SYS_fallocate || call.number == SYS_ftruncate;
  return !on_descriptor || PathOfDescriptor(call, 0).starts_with("/");
}

}  // namespace

CallsToCount FileChanges() {
  return {{SYS_openat, SYS_mkdirat, SYS_write, SYS_pwrite64, SYS_fallocate, SYS_ftruncate, SYS_renameat2,
#ifdef SYS_renameat
           SYS_renameat,
#endif
#ifdef SYS_rename
           SYS_rename, SYS_unlink, SYS_link, SYS_open, SYS_creat,
#endif
           SYS_linkat, SYS_unlinkat},
          [](const Call& call) {
            if (!OnAFile(call)) return false;
            // openat's flags are its third argument, open's its second; a file made without a
            // name is made all the same.
            const auto makes = [](std::uint64_t flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; };
            if (call.number == SYS_openat) return makes(call.args[2]);
#ifdef SYS_open
            if (call.number == SYS_open) return makes(call.args[1]);
#endif
            return true;
          }};
}

CallsToCount Renames() {
  return {{SYS_renameat2,
#ifdef SYS_renameat
           SYS_renameat,
#endif
#ifdef SYS_rename
           SYS_rename
#endif
  }};
}

HeldEnd RunHeldAt(const std::function<int()>& body, const CallsToCount& calls, long nth,
                  const std::function<AtTheCall()>& at_nth) {
  int attached[2];
  if (::pipe2(attached, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::close(attached[1]);
    char byte;
    // A call the filter stops before the tracer is there would fail with ENOSYS.
    if (::read(attached[0], &byte, 1) != 1 || !InstallFilter(calls.numbers)) ::_exit(95);
    ::_exit(body());
  }
  ::close(attached[0]);
  const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SEIZE, child, nullptr, reinterpret_cast<void*>(options)) != 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(attached[1]);
    throw std::runtime_error("ptrace(PTRACE_SEIZE): " + std::to_string(errno));
  }
  ::write(attached[1], "a", 1);
  ::close(attached[1]);

  HeldEnd end;
  for (;;) {
    int status = 0;
    const pid_t thread = ::waitpid(-1, &status, __WALL);
    if (thread < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid: " + std::to_string(errno));
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (thread != child) continue;  // one of its threads
      end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
      return end;
    }
    if (!WIFSTOPPED(status)) continue;
    const int signal = WSTOPSIG(status);
    const int event = status >> 16;
    int deliver = 0;
    if (signal == SIGTRAP && event == PTRACE_EVENT_SECCOMP) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, thread, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
        throw std::runtime_error("PTRACE_GET_SYSCALL_INFO: " + std::to_string(errno));
      }
      const std::uint64_t* args = reinterpret_cast<const std::uint64_t*>(info.seccomp.args);
      const Call call{thread, static_cast<long>(info.seccomp.nr), args};
      if (!calls.counts || calls.counts(call)) {
        if (++end.counted == nth) {
          end.held = true;
          if (at_nth() == AtTheCall::kKill) ::kill(child, SIGKILL);
        }
      }
    } else if (event == 0 && signal != SIGTRAP) {
      deliver = signal;  // a signal for the child itself
    }
    // Clone events, the new threads' first stops and group stops just go on.
    ::ptrace(PTRACE_CONT, thread, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
}

}  // namespace test
