#include "files/rewrite.h"

namespace files {

void RewriteLineBreaks(const std::string& path, platform::TStrings& lines) {
  lines.LoadFromFile(path);
  lines.SaveToFile(path);
}

}  // namespace files
