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

// The system's own code for memory that ran out, for its own words for it.
#if defined(_WIN32)
constexpr int kOutOfMemoryError = ERROR_NOT_ENOUGH_MEMORY;
#else
constexpr int kOutOfMemoryError = ENOMEM;
#endif

}  // namespace

EFOpenError FileOpenError(const std::string& path, int error_code) {
  return EFOpenError("Datei " + path + " kann nicht geöffnet werden. " + SysErrorMessage(error_code));
}

EFCreateError FileCreateError(const std::string& path, int error_code) {
  return EFCreateError("Datei \"" + path + "\" kann nicht erstellt werden. " + SysErrorMessage(error_code));
}

EFOpenError FileInUseError(const std::string& path) { return FileOpenError(path, kInUseError); }

EReadError StreamReadError() { return EReadError("Stream-Lesefehler"); }

EWriteError StreamWriteError() { return EWriteError("Stream-Schreibfehler"); }

EInvalidOperation MemoCapacityError() { return EInvalidOperation("Text überschreitet Memo-Kapazität"); }

EOutOfMemory OutOfMemoryError(const std::string& path) {
  return EOutOfMemory(SysErrorMessage(kOutOfMemoryError), path);
}

[[noreturn]] void RethrowNamingFile(const std::string& path) {
  try {
    throw;
  } catch (EReadError& failure) {
    if (failure.path_.empty()) failure.path_ = path;
    throw;
  } catch (EWriteError& failure) {
    if (failure.path_.empty()) failure.path_ = path;
    throw;
  } catch (EInvalidOperation& failure) {
    if (failure.path_.empty()) failure.path_ = path;
    throw;
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError(path);
  }
}

}  // namespace platform
