// Helpers for tests that work on real files, the same on every system: a temporary folder tree that
// cleans up after itself, whole-file reads and writes, and the walk and failure texts as the window
// has them. Each system's implementation sits in a folder of its own below this one.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/folder.h"

namespace test {

class TempTree {
 public:
  // A new folder in the system's folder for temporary files.
  TempTree();
  // A new folder inside `parent`: for trees that must lie on a particular file system.
  explicit TempTree(const std::string& parent);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The tree's root, ending in platform::PathDelim.
  const std::string& Root() const { return root_; }
  // The full path of `relative`, whose parts are separated by '/' on every system.
  std::string Path(const std::string& relative) const;

  void File(const std::string& relative, const std::string& bytes) const;
  void Folder(const std::string& relative) const;
  std::string Read(const std::string& relative) const;

 private:
  std::string root_;
};

// Paths here are full paths with the system's delimiter, such as TempTree::Path gives, of any length.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The names in a folder, "." and ".." left out, sorted by their bytes.
std::vector<std::string> FolderNames(const std::string& folder);
// Makes the file one that the tool refuses to re-create: read-only, the way the system marks it.
void MakeReadOnly(const std::string& path);
// Gives the file at `existing` a second name.
void HardLink(const std::string& existing, const std::string& new_name);
// Which file the path names, as the file layer tells files apart.
platform::FileId IdOf(const std::string& path);

// The codes of the failures that the tool meets on this system, as its failures carry them.
struct SystemCodes {
  int not_found;       // a file that is not there
  int is_folder;       // a folder where a file was to be opened
  int read_only;       // a read-only file that is to be re-created
  int protected_file;  // the file the replacer protects
  int in_use;          // a file that another program holds in the way
  int changed;         // a file that changed since it was read (on POSIX it reads as one in use)
  int out_of_memory;   // memory that ran out
};
extern const SystemCodes kCodes;

// Walks `folder` as the window does, asking `ending` for the ending before each file it tests.
void Walk(const std::string& folder, const std::function<std::string()>& ending);
void Walk(const std::string& folder, const std::string& ending = "php");
// The same as the body of a child process (InChild): 0 when the walk ended, 1 when it failed, its
// failure told on standard error.
int WalkTold(const std::string& folder, const std::string& ending = "php");
// How many file calls `body` makes through the seam: the number of calls a sweep fails or kills in turn.
int CallsOf(const std::function<void()>& body);

// Which failure happened, as a test asks it: compared with platform::Exception::Value(), its kind, the
// file it is about and the system's code. Only tests of what the user reads compare the texts below.
platform::Failure OpenFailure(const std::string& path, int code);
platform::Failure CreateFailure(const std::string& path, int code);
platform::Failure InUseFailure(const std::string& path, int code);
platform::Failure ChangedFailure(const std::string& path, int code);
platform::Failure ReadFailure(const std::string& path);
platform::Failure WriteFailure(const std::string& path);
platform::Failure CapacityFailure(const std::string& path);
platform::Failure OutOfMemoryFailure(const std::string& path);
// A failure's kind in words, for the tests' own messages.
const char* KindName(platform::FailureKind kind);

// The failure texts as the user reads them.
std::string OpenMessage(const std::string& path, const std::string& system_text);
std::string CreateMessage(const std::string& path, const std::string& system_text);
inline constexpr char kReadError[] = "Stream-Lesefehler";
inline constexpr char kWriteError[] = "Stream-Schreibfehler";
inline constexpr char kCapacityError[] = "Text überschreitet Memo-Kapazität";

}  // namespace test

namespace platform {
// How GoogleTest shows a failure's value: its kind, its path and its code with the system's text.
void PrintTo(const Failure& failure, std::ostream* os);
void PrintTo(FailureKind kind, std::ostream* os);
}  // namespace platform
