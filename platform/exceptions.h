// The failure classes that the run-time operations raise. Callers above the platform never raise or
// catch these themselves: they travel up to the application's failure display, which shows Message().
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// What went wrong, as the file layer tells its failures apart. Each kind has its class and its words
// (the makers below); the system's code, where there is one, tells the rest.
enum class FailureKind {
  kOther,        // raised with a message of its own, by none of the makers below
  kOpen,         // a file or folder could not be opened, listed or looked at
  kInUse,        // another program holds the file in the way of its write (a lease, a share mode); on POSIX
                 // also a file that changed meanwhile. A first open that the system refuses is kOpen.
  kChanged,      // the file changed since it was read, or its name leads to another file now
  kCreate,       // the file could not be made anew, or its new text not put in its place
  kRead,         // fewer bytes came than the file holds
  kWrite,        // fewer bytes went than the text holds, or they could not be made to last
  kCapacity,     // the adjusted text is more than the field takes
  kOutOfMemory,  // memory ran out
};

// A failure as a value: its kind, the file it is about (empty where none is known) and the system's
// error code (0 where the system gave none).
struct Failure {
  FailureKind kind = FailureKind::kOther;
  std::string path;
  int code = 0;

  bool operator==(const Failure&) const = default;
};

[[noreturn]] void RethrowNamingFile(const std::string& path);

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : Exception(message, FailureKind::kOther) {}
  // A failure at `path` whose message does not name it.
  Exception(const std::string& message, std::string path) : Exception(message, FailureKind::kOther, std::move(path)) {}

  std::string Message() const { return what(); }
  const Failure& Value() const { return value_; }
  FailureKind Kind() const { return value_.kind; }
  // The file that the failure is about; empty where there is none, or where it is not known.
  const std::string& Path() const { return value_.path; }
  int Code() const { return value_.code; }
  // The file that the failure stopped at, where Message() does not name it; empty where it does or
  // where there is none. The failure box shows it on a line of its own below the message.
  const std::string& PathBelow() const;

 protected:
  Exception(const std::string& message, FailureKind kind, std::string path = {})
      : std::runtime_error(message), value_{kind, std::move(path), 0} {}

 private:
  friend void RethrowNamingFile(const std::string& path);
  friend struct Made;
  Failure value_;
  bool message_names_path_ = false;
};

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// Raised with a message of their own, each class is of the kind it stands for.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& message, std::string path = {})
      : EStreamError(message, FailureKind::kOpen, std::move(path)) {}
};

class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& message, std::string path = {})
      : EStreamError(message, FailureKind::kCreate, std::move(path)) {}
};

class EReadError : public EStreamError {
 public:
  explicit EReadError(const std::string& message, std::string path = {})
      : EStreamError(message, FailureKind::kRead, std::move(path)) {}
};

class EWriteError : public EStreamError {
 public:
  explicit EWriteError(const std::string& message, std::string path = {})
      : EStreamError(message, FailureKind::kWrite, std::move(path)) {}
};

// Memory ran out while a file was read, adjusted or written.
class EOutOfMemory : public Exception {
 public:
  explicit EOutOfMemory(const std::string& message, std::string path = {})
      : Exception(message, FailureKind::kOutOfMemory, std::move(path)) {}
};

// The messages, in the words the users of this tool have always seen. %s stands for the path and the
// system's error text, in that order. Each failure carries its kind, its path and its code besides.
EFOpenError FileOpenError(const std::string& path, int error_code);
EFCreateError FileCreateError(const std::string& path, int error_code);
// The create failure of a replace that left the file's text under another name: where it is now.
EFCreateError FileCreateErrorKeptAt(const std::string& path, int error_code, const std::string& kept_path);
// The open failure for a file that another program is writing, or changed meanwhile: the system's
// text for a resource in use.
EFOpenError FileInUseError(const std::string& path);
// The open failure for a file that changed since it was read, or whose name now leads to another
// file: on Windows the system's text for a file altered from outside while it was open
// (ERROR_FILE_INVALID); on POSIX the text of a file in use, as a change there has always read.
EFOpenError FileChangedError(const std::string& path);
// The same for a file whose text the program keeps at `kept_path` meanwhile, as a create failure
// that says where it is.
EFCreateError FileChangedErrorKeptAt(const std::string& path, const std::string& kept_path);
EReadError StreamReadError();
EWriteError StreamWriteError();
EInvalidOperation MemoCapacityError();
// The system's own text for memory that ran out, for the file at `path`.
EOutOfMemory OutOfMemoryError(const std::string& path);

// Raises a failure that travelled as a value, in its class and with its words, where it leaves the file
// layer: what the maker of its kind raises, with its path where the words name none. A value of no
// kind of its own reads as the system's text for its code.
[[noreturn]] void Raise(const Failure& failure);

// Raises the failure that is being handled again, naming the file at `path` where it names none: a
// read, write or capacity failure keeps its kind and gets the path; memory that ran out becomes
// OutOfMemoryError(path); every other failure goes on as it came. For the one place where a file's
// failures leave the file layer, inside a catch.
[[noreturn]] void RethrowNamingFile(const std::string& path);

}  // namespace platform
