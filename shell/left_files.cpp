#include "shell/left_files.h"

#include "shell/walk_status.h"

namespace shell {
namespace {

std::string Shown(const std::string& path) {
  std::string shown = path;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace

void LeftFiles::Add(const std::string& below) {
  if (named.size() < kNamed) named.push_back(below);
  ++count;
}

std::string LeftFilesText(const LeftFiles& left) {
  std::string text = GroupedCount(left.count);
  if (left.count == 1) {
    text += " file was left as it was: it holds a zero byte, so it is not a text file (it may be a picture, "
            "an archive or UTF-16 text), and changing its line breaks would damage it.\n";
  } else {
    text += " files were left as they were: each holds a zero byte, so they are not text files (they may be "
            "pictures, archives or UTF-16 text), and changing their line breaks would damage them.\n";
  }
  for (const std::string& path : left.named) text += "\n" + Shown(path);
  if (left.count > left.named.size()) text += "\nand " + GroupedCount(left.count - left.named.size()) + " more.";
  return text;
}

}  // namespace shell
