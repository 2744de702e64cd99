#include "platform/file_replace.h"

namespace platform {

void FileReplacer::Replace(SourceFile& source, std::string_view bytes) {
  const std::unique_ptr<PreparedReplace> prepared = Prepare(source, bytes);
  if (!prepared) return ReplaceInPlace(source, bytes);
  prepared->MakeDurable();
  prepared->PutInPlace(source, bytes);
}

}  // namespace platform
