#include "platform/file_replace.h"

#include "platform/exceptions.h"

namespace platform {

void FileReplacer::Replace(SourceFile& source, const Content& bytes) {
  const std::unique_ptr<PreparedReplace> prepared = Prepare(source, bytes);
  if (!prepared) return ReplaceInPlace(source, bytes);
  if (!prepared->BeginDurable() || !prepared->MakeDurable()) throw StreamWriteError();
  prepared->PutInPlace(source, bytes);
}

}  // namespace platform
