// A child process held at exactly its nth system call of chosen kinds, in the thread that makes it,
// right before the call: for a kill that must land at a given step of a walk, or for another program
// that must act between two given steps, without a clock deciding where the step falls. The child's
// other threads run on meanwhile. The calls are caught by a seccomp filter and stopped by ptrace,
// so the caller must be root or the child's own user, and no other child of the caller may end
// while the child runs (its end would be taken here).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/folder.h"

namespace test {

// One call as the child makes it: its number (SYS_...) and its arguments.
struct Call {
  int thread;
  long number;
  const std::uint64_t* args;
};

// What the descriptor in argument `arg` of `call` stands for, read while the call waits: its path
// (as the kernel names it) and its file, by device and inode (an inode number alone is one of each
// file system's: a pipe's may be a file's).
std::string PathOfDescriptor(const Call& call, int arg);
platform::FileId IdOfDescriptor(const Call& call, int arg);

struct CallsToCount {
  // The system calls that stop the child, by number. A number the machine lacks is left out.
  std::vector<long> numbers;
  // Which of those stops count; every one, if empty.
  std::function<bool(const Call&)> counts = {};
};

// The common kinds: a file or folder made (open with O_CREAT or O_TMPFILE, mkdir), written (write, pwrite,
// reserved, cut), renamed, linked or removed. Writes to what is no file (the child's standard
// output and error, a pipe) are not counted.
CallsToCount FileChanges();
CallsToCount Renames();

enum class AtTheCall { kGoOn, kKill };

struct HeldEnd {
  long counted = 0;      // the counted calls the child came to, the held one included
  bool held = false;     // it came to the nth
  int exit_code = 0;     // as InChild gives it: the code, or 100 + the signal
};

// Runs `body` in a child, counting its calls of `calls`; at the nth (never, for 0), runs `at_nth`
// while that call waits, then kills the child there or lets the call go on.
HeldEnd RunHeldAt(const std::function<int()>& body, const CallsToCount& calls, long nth,
                  const std::function<AtTheCall()>& at_nth);

}  // namespace test
