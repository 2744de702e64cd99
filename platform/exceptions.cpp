/*
 * Builds the failure objects that the file layer raises, each with a German message, a
 * FailureKind, a path and a system code, and rebuilds them from a Failure value when one leaves
 * the layer. Every maker funnels through Made::With, the one friend allowed to overwrite the
 * stored value after construction. It also records whether the message already names the path,
 * which decides what PathBelow returns. RethrowNamingFile, called inside a catch, attaches a path
 * to path-less failures in flight.
 */
#include "platform/exceptions.h"

#include <new>

#if defined(_WIN32)
#include "platform/win32/windows.h"
#else
#include <cerrno>
#endif

#include "platform/native.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// The system's own codes for memory that ran out and for a file changed from outside, for its own
// words for them.
#if defined(_WIN32)
constexpr int kOutOfMemoryError = ERROR_NOT_ENOUGH_MEMORY;
constexpr int kChangedError = ERROR_FILE_INVALID;
#else
constexpr int kOutOfMemoryError = ENOMEM;
// On POSIX a changed file gets the in-use code, so its message reads as a resource in use.
constexpr int kChangedError = kInUseError;
#endif

}  // namespace

// Gives a failure made here its value, and says whether its message names its path.
struct Made {
  template <typename E>
  static E With(E failure, FailureKind kind, const std::string& path, int code, bool named) {
    failure.value_ = {kind, path, code};
    failure.message_names_path_ = named;
    return failure;
  }
};

const std::string& Exception::PathBelow() const {
  // A static empty string lets a reference be returned when nothing is to be shown.
  static const std::string kNone;
  // Example: Raise of a kRead value with path "a.txt" gives "a.txt" here, while
  // FileOpenError("a.txt", …) gives "", its message already holding the path.
  return message_names_path_ ? kNone : value_.path;
}

namespace {

EFOpenError OpenFailure(const std::string& path, int error_code, FailureKind kind) {
  return Made::With(EFOpenError("Datei " + path + " kann nicht geöffnet werden. " + SysErrorMessage(error_code)), kind,
                    path, error_code, true);
}

}  // namespace

EFOpenError FileOpenError(const std::string& path, int error_code) {
  return OpenFailure(path, error_code, FailureKind::kOpen);
}

EFCreateError FileCreateError(const std::string& path, int error_code) {
  return Made::With(EFCreateError("Datei \"" + path + "\" kann nicht erstellt werden. " + SysErrorMessage(error_code)),
                    FailureKind::kCreate, path, error_code, true);
}

EFCreateError FileCreateErrorKeptAt(const std::string& path, int error_code, const std::string& kept_path) {
  // Reuses the plain create failure's message, so both start alike before the kept path is
  // appended.
  return Made::With(EFCreateError(FileCreateError(path, error_code).Message() + ". Der Inhalt der Datei liegt jetzt in \"" +
                                  kept_path + "\""),
                    FailureKind::kCreate, path, error_code, true);
}

EFOpenError FileInUseError(const std::string& path) { return OpenFailure(path, kInUseError, FailureKind::kInUse); }

EFOpenError FileChangedError(const std::string& path) {
  return OpenFailure(path, kChangedError, FailureKind::kChanged);
}

EFCreateError FileChangedErrorKeptAt(const std::string& path, const std::string& kept_path) {
  return FileCreateErrorKeptAt(path, kChangedError, kept_path);
}

EReadError StreamReadError() { return EReadError("Stream-Lesefehler"); }

EWriteError StreamWriteError() { return EWriteError("Stream-Schreibfehler"); }

EInvalidOperation MemoCapacityError() {
  // No path and code 0 here; Raise or RethrowNamingFile supply the path later.
  return Made::With(EInvalidOperation("Text überschreitet Memo-Kapazität"), FailureKind::kCapacity, {}, 0, false);
}

EOutOfMemory OutOfMemoryError(const std::string& path) {
  return Made::With(EOutOfMemory(SysErrorMessage(kOutOfMemoryError)), FailureKind::kOutOfMemory, path,
                    kOutOfMemoryError, false);
}

[[noreturn]] void Raise(const Failure& failure) {
  const std::string& path = failure.path;
  switch (failure.kind) {
    case FailureKind::kOpen: throw FileOpenError(path, failure.code);
    case FailureKind::kInUse: throw OpenFailure(path, failure.code, FailureKind::kInUse);
    case FailureKind::kChanged: throw OpenFailure(path, failure.code, FailureKind::kChanged);
    case FailureKind::kCreate: throw FileCreateError(path, failure.code);
    // These messages name no path, so it is attached with named false and PathBelow shows it.
    case FailureKind::kRead: throw Made::With(StreamReadError(), failure.kind, path, failure.code, false);
    case FailureKind::kWrite: throw Made::With(StreamWriteError(), failure.kind, path, failure.code, false);
    case FailureKind::kCapacity: throw Made::With(MemoCapacityError(), failure.kind, path, failure.code, false);
    case FailureKind::kOutOfMemory: throw Made::With(OutOfMemoryError(path), failure.kind, path, failure.code, false);
    case FailureKind::kOther: break;
  }
  // kOther, and any value outside the listed kinds, ends here with only the system's text.
  throw Made::With(Exception(SysErrorMessage(failure.code)), FailureKind::kOther, path, failure.code, false);
}

[[noreturn]] void RethrowNamingFile(const std::string& path) {
  const auto name = [&](Exception& failure) {
    // Only an empty path is filled, so a path set earlier (by Raise, say) stays.
    if (failure.value_.path.empty()) failure.value_.path = path;
  };
  try {
    // Rethrows the active exception; a failure matching none of the handlers below leaves
    // unchanged.
    throw;
  } catch (EReadError& failure) {
    name(failure);
    throw;
  } catch (EWriteError& failure) {
    name(failure);
    throw;
  } catch (EInvalidOperation& failure) {
    name(failure);
    throw;
  } catch (const std::bad_alloc&) {
    // bad_alloc carries no path, so it is replaced by the layer's own class with one.
    throw OutOfMemoryError(path);
  }
}

}  // namespace platform
