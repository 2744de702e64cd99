#include "files/rewrite.h"

#include <optional>

#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace files {

namespace {

// Loads the file through `load` and, where it is text, hands it to `save`.
template <typename Load, typename Save>
Rewrite LoadAndSave(const platform::FileRef& file, Load load, Save save) {
  try {
    platform::LoadedFile source = load();
    if (source.loaded == platform::Loaded::kNoFile) return Rewrite::kPassedOver;
    if (source.loaded == platform::Loaded::kNotText) return Rewrite::kNotText;
    save(*source.file);
    return Rewrite::kRewritten;
  } catch (...) {
    // In a tree of a million files the user must find the one that stopped the walk, where each
    // new walk would stop again.
    platform::RethrowNamingFile(file.path);
  }
}

}  // namespace

Rewrite RewriteLineBreaks(const platform::FileRef& file, platform::TStrings& lines) {
  return LoadAndSave(
      file, [&] { return lines.LoadFromFile(file); }, [&](platform::SourceFile& source) { lines.SaveToFile(source); });
}

Rewrite RewriteLineBreaks(const platform::FileRef& file, platform::TStrings& lines, platform::ReplaceStage& stage) {
  return LoadAndSave(
      file, [&] { return lines.LoadFromFile(file, stage); },
      [&](platform::SourceFile& source) { lines.SaveToFile(std::move(source), stage); });
}

bool RewriteLineBreaks(const std::string& path, platform::TStrings& lines) {
  const std::string folder_path = platform::ExtractFilePath(path);
  const platform::Folder folder = platform::Folder::AtPath(folder_path);
  if (!folder.Valid()) throw platform::FileOpenError(path, platform::LastSystemError());
  const std::string name = path.substr(folder_path.size());
  return RewriteLineBreaks(platform::FileRef{folder, name, path}, lines) == Rewrite::kRewritten;
}

}  // namespace files
