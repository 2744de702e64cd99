// Rewrites a tree the way the window does, without the window: tree_driver FOLDER ENDING [--progress].
// With --progress the walk runs as the window runs it: on a thread of its own, counting the files it
// rewrites, while this thread wakes ten times a second to read the count and make the status text.
// Prints its own peak memory ("VmHWM: N kB") last, as the system counts it for this program alone:
// what its parent measures of it starts at the size of that parent, which forked it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "files/folder_walk.h"
#include "platform/process_setup.h"
#include "platform/exceptions.h"
#include "platform/find_file.h"
#include "shell/walk_status.h"

namespace {

void WalkWithProgress(const std::string& folder, const std::string& ending, platform::TStrings& lines) {
  std::atomic<std::size_t> rewritten = 0;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  std::jthread walk([&](std::stop_token stop) {
    try {
      files::WalkFolder(folder, platform::faAnyFile,
                        files::WalkHost{[&] { return ending; }, lines, stop,
                                        [&] { rewritten.fetch_add(1, std::memory_order_relaxed); }});
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    ended = true;
    ended_signal.notify_one();
  });
  std::string status;
  std::size_t shown = 0;
  std::unique_lock lock(mutex);
  while (!ended_signal.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; })) {
    const std::size_t now = rewritten.load(std::memory_order_relaxed);
    if (now != shown) status = shell::WalkStatus(shown = now);
  }
  lock.unlock();
  walk.join();
  if (failure) std::rethrow_exception(failure);
}

void PrintPeak() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpProcess();
  const bool progress = argc == 4 && std::string(argv[3]) == "--progress";
  if (argc != 3 && !progress) {
    std::fprintf(stderr, "usage: %s FOLDER ENDING [--progress]\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const std::string ending = argv[2];
  platform::TStrings lines;
  try {
    if (progress) {
      WalkWithProgress(folder, ending, lines);
    } else {
      files::WalkFolder(folder, platform::faAnyFile, files::WalkHost{[&] { return ending; }, lines});
    }
  } catch (const platform::Exception& failure) {
    std::fprintf(stderr, "%s\n", failure.Message().c_str());
    return 1;
  }
  PrintPeak();
  return 0;
}
