#include "platform/exceptions.h"

#include "platform/native.h"
#include "platform/system_error.h"

namespace platform {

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

}  // namespace platform
