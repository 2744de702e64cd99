// The failure classes that the run-time operations raise. Callers above the platform never raise or
// catch these themselves: they travel up to the application's failure display, which shows Message().
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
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

}  // namespace platform
