// The failure classes that the run-time operations raise. Callers above the platform never raise or
// catch these themselves: they travel up to the application's failure display, which shows Message().
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

[[noreturn]] void RethrowNamingFile(const std::string& path);

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  Exception(const std::string& message, std::string path) : std::runtime_error(message), path_(std::move(path)) {}
  std::string Message() const { return what(); }
  // The file that the failure stopped at, where Message() does not name it; empty where it does or
  // where there is none. The failure box shows it on a line of its own below the message.
  const std::string& Path() const { return path_; }

 private:
  friend void RethrowNamingFile(const std::string& path);
  std::string path_;
};

class EInvalidOperation : public Exception {
  using Exception::Exception;
};

class EStreamError : public Exception {
  using Exception::Exception;
};

class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};

class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};

// Memory ran out while a file was read, adjusted or written.
class EOutOfMemory : public Exception {
  using Exception::Exception;
};

// The messages, in the words the users of this tool have always seen. %s stands for the path and the
// system's error text, in that order.
EFOpenError FileOpenError(const std::string& path, int error_code);
EFCreateError FileCreateError(const std::string& path, int error_code);
// The open failure for a file that another program is writing, or changed meanwhile: the system's
// text for a resource in use.
EFOpenError FileInUseError(const std::string& path);
EReadError StreamReadError();
EWriteError StreamWriteError();
EInvalidOperation MemoCapacityError();
// The system's own text for memory that ran out, for the file at `path`.
EOutOfMemory OutOfMemoryError(const std::string& path);

// Raises the failure that is being handled again, naming the file at `path` where its message does
// not: a read, write or capacity failure keeps its kind and gets the path; memory that ran out becomes
// OutOfMemoryError(path); every other failure goes on as it came. For the one place where a file's
// failures leave the file layer, inside a catch.
[[noreturn]] void RethrowNamingFile(const std::string& path);

}  // namespace platform
