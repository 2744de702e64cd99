// The floor for a tree rewrite: finds the files whose path ends in ENDING, reads each and writes the
// same bytes back through a temporary file and rename, and nothing else. floor FOLDER ENDING [--sync].
// With --sync each temporary is synced before its rename, as a rewrite that a power cut cannot cut
// must do at the least.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

bool sync_each = false;

bool Rewrite(const std::string& path, std::string& buffer) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  fstat(in, &st);
  buffer.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (ssize_t n; (n = read(in, buffer.data() + got, buffer.size() - got)) > 0;) got += static_cast<std::size_t>(n);
  close(in);
  const std::string temp = path + ".floor-tmp";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) return false;
  const bool written = write(out, buffer.data(), got) == static_cast<ssize_t>(got) && (!sync_each || fsync(out) == 0);
  return close(out) == 0 && written && rename(temp.c_str(), path.c_str()) == 0;
}

bool Walk(const std::string& folder, const std::string& ending, std::string& buffer) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return true;
  std::string files, folders;  // NUL-separated, so the folder is closed before any file is touched
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) (folders += name) += '\0';
    if (entry->d_type == DT_REG) (files += name) += '\0';
  }
  closedir(dir);
  for (std::size_t at = 0, end; (end = files.find('\0', at)) != std::string::npos; at = end + 1) {
    const std::string path = folder + files.substr(at, end - at);
    if (path.ends_with(ending) && !Rewrite(path, buffer)) return false;
  }
  for (std::size_t at = 0, end; (end = folders.find('\0', at)) != std::string::npos; at = end + 1) {
    if (!Walk(folder + folders.substr(at, end - at) + "/", ending, buffer)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sync_each = argc == 4 && std::string(argv[3]) == "--sync";
  if (argc != 3 && !sync_each) return 2;
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  std::string buffer;
  return Walk(folder, argv[2], buffer) ? 0 : 1;
}
