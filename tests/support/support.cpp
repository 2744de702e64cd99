// The helpers that need no system of their own: paths in a tree, the walk as the window starts it,
// and the failure texts.
#include "tests/support/support.h"

#include <cstdio>

#include "files/folder_walk.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "platform/paths.h"
#include "platform/text_lines.h"

namespace test {

std::string TempTree::Path(const std::string& relative) const {
  std::string path = root_ + relative;
  for (std::size_t at = root_.size(); at < path.size(); ++at) {
    if (path[at] == '/') path[at] = platform::PathDelim;
  }
  return path;
}

void TempTree::File(const std::string& relative, const std::string& bytes) const {
  WriteFile(Path(relative), bytes);
}

std::string TempTree::Read(const std::string& relative) const { return ReadFile(Path(relative)); }

void Walk(const std::string& folder, const std::function<std::string()>& ending) {
  platform::TStrings lines;
  files::WalkFolder(folder, platform::faAnyFile, files::WalkHost{ending, lines});
}

void Walk(const std::string& folder, const std::string& ending) {
  Walk(folder, [&] { return ending; });
}

int WalkTold(const std::string& folder, const std::string& ending) {
  try {
    Walk(folder, ending);
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

std::string OpenMessage(const std::string& path, const std::string& system_text) {
  return "Datei " + path + " kann nicht geöffnet werden. " + system_text;
}

std::string CreateMessage(const std::string& path, const std::string& system_text) {
  return "Datei \"" + path + "\" kann nicht erstellt werden. " + system_text;
}

}  // namespace test
