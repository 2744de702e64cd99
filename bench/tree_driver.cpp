// Rewrites a tree the way the window does, without the window: tree_driver FOLDER ENDING.
#include <cstdio>
#include <string>

#include "files/folder_walk.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER ENDING\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const std::string ending = argv[2];
  platform::TStrings lines;
  try {
    files::WalkFolder(folder, platform::faAnyFile, files::WalkHost{[&] { return ending; }, lines});
  } catch (const platform::Exception& failure) {
    std::fprintf(stderr, "%s\n", failure.Message().c_str());
    return 1;
  }
  return 0;
}
