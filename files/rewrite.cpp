#include "files/rewrite.h"

#include <optional>

#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace files {

bool RewriteLineBreaks(const platform::FileRef& file, platform::TStrings& lines) {
  try {
    std::optional<platform::SourceFile> source = lines.LoadFromFile(file);
    if (!source) return false;
    lines.SaveToFile(*source);
    return true;
  } catch (...) {
    // In a tree of a million files the user must find the one that stopped the walk, where each
    // new walk would stop again.
    platform::RethrowNamingFile(file.path);
  }
}

bool RewriteLineBreaks(const std::string& path, platform::TStrings& lines) {
  const std::string folder_path = platform::ExtractFilePath(path);
  const platform::Folder folder = platform::Folder::AtPath(folder_path);
  if (!folder.Valid()) throw platform::FileOpenError(path, platform::LastSystemError());
  const std::string name = path.substr(folder_path.size());
  return RewriteLineBreaks(platform::FileRef{folder, name, path}, lines);
}

}  // namespace files
