// The helpers that need no system of their own: paths in a tree, the walk as the window starts it,
// and the failure texts.
#include "tests/support/support.h"

#include <atomic>
#include <cstdio>
#include <ostream>

#include "files/folder_walk.h"
#include "platform/file_calls.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/text_lines.h"

namespace test {

// Only the part after the root is converted. For example, "d0/f1.php" becomes root_ followed by
// d0, PathDelim, f1.php.
std::string TempTree::Path(const std::string& relative) const {
  std::string path = root_ + relative;
  for (std::size_t at = root_.size(); at < path.size(); ++at) {
    if (path[at] == '/') path[at] = platform::PathDelim;
  }
  return path;
}

void TempTree::File(const std::string& relative, const std::string& bytes) const {
  WriteFile(Path(relative), bytes);
}

std::string TempTree::Read(const std::string& relative) const { return ReadFile(Path(relative)); }

// The lines given to WalkFolder are a local that is thrown away; only the walk's effect on the
// tree matters.
void Walk(const std::string& folder, const std::function<std::string()>& ending) {
  platform::TStrings lines;
  files::WalkFolder(folder, platform::faAnyFile, files::WalkHost{ending, lines});
}

void Walk(const std::string& folder, const std::string& ending) {
  // The lambda captures ending by reference, which is sound because the walk uses it only within
  // this call.
  Walk(folder, [&] { return ending; });
}

// The counter is atomic because the hook may be called from several threads at once. Each call is
// answered with a default Outcome, and the hook is removed when ScopedHook leaves scope, whether
// body returns or throws.
int CallsOf(const std::function<void()>& body) {
  std::atomic<int> calls = 0;
  const platform::file_calls::ScopedHook hook([&](platform::file_calls::Call, std::string_view) {
    ++calls;
    return platform::file_calls::Outcome{};
  });
  body();
  return calls;
}

// Only platform::Exception is caught and turned into 1; any other exception passes to the caller.
int WalkTold(const std::string& folder, const std::string& ending) {
  try {
    Walk(folder, ending);
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

platform::Failure OpenFailure(const std::string& path, int code) { return {platform::FailureKind::kOpen, path, code}; }

platform::Failure CreateFailure(const std::string& path, int code) {
  return {platform::FailureKind::kCreate, path, code};
}

platform::Failure InUseFailure(const std::string& path, int code) { return {platform::FailureKind::kInUse, path, code}; }

platform::Failure ChangedFailure(const std::string& path, int code) {
  return {platform::FailureKind::kChanged, path, code};
}

// Read, write and capacity failures carry code 0, so PrintTo shows no system text for them.
platform::Failure ReadFailure(const std::string& path) { return {platform::FailureKind::kRead, path, 0}; }

platform::Failure WriteFailure(const std::string& path) { return {platform::FailureKind::kWrite, path, 0}; }

platform::Failure CapacityFailure(const std::string& path) { return {platform::FailureKind::kCapacity, path, 0}; }

platform::Failure OutOfMemoryFailure(const std::string& path) {
  return {platform::FailureKind::kOutOfMemory, path, kCodes.out_of_memory};
}

// The return after the switch covers values outside the listed enumerators.
const char* KindName(platform::FailureKind kind) {
  switch (kind) {
    case platform::FailureKind::kOther: return "other";
    case platform::FailureKind::kOpen: return "open";
    case platform::FailureKind::kInUse: return "in use";
    case platform::FailureKind::kChanged: return "changed";
    case platform::FailureKind::kCreate: return "create";
    case platform::FailureKind::kRead: return "read";
    case platform::FailureKind::kWrite: return "write";
    case platform::FailureKind::kCapacity: return "capacity";
    case platform::FailureKind::kOutOfMemory: return "out of memory";
  }
  return "unknown";
}

std::string OpenMessage(const std::string& path, const std::string& system_text) {
  return "Datei " + path + " kann nicht geöffnet werden. " + system_text;
}

std::string CreateMessage(const std::string& path, const std::string& system_text) {
  return "Datei \"" + path + "\" kann nicht erstellt werden. " + system_text;
}

}  // namespace test

namespace platform {

void PrintTo(FailureKind kind, std::ostream* os) { *os << test::KindName(kind); }

void PrintTo(const Failure& failure, std::ostream* os) {
  *os << test::KindName(failure.kind) << " failure at \"" << failure.path << "\", code " << failure.code;
  // A zero code is printed bare, without asking SysErrorMessage for text.
  if (failure.code != 0) *os << " (" << SysErrorMessage(failure.code) << ")";
}

}  // namespace platform
