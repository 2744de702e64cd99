#include "platform/replace_stage.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/exceptions.h"
#include "platform/text_lines.h"

namespace platform {

struct ReplaceStage::Staged {
  Staged(const Folder& folder, const std::string& file_name, const std::string& file_path)
      : name(file_name), path(file_path), ref{folder, name, path} {}

  std::string name;
  std::string path;
  FileRef ref;  // on the two above, which the file read holds on to
  std::optional<SourceFile> source;
  std::unique_ptr<PreparedReplace> prepared;
  std::string text;
};

// Lets go of the old files that went out, on threads of their own: the last close of a file whose
// name is gone removes it, and waits for its blocks to be given back, which costs more than all the
// rest of a file's replace. Nothing there can fail that matters: the file was only read, and is
// gone. At most kWaiting files wait to be let go, so that their descriptors stay few.
class ReplaceStage::Closer {
 public:
  static constexpr std::size_t kThreads = 2;
  static constexpr std::size_t kWaiting = 64;

  Closer() = default;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  ~Closer() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    more_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void LetGo(std::unique_ptr<Staged> file) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < kWaiting; });
    waiting_.push_back(std::move(file));
    if (threads_.size() < kThreads && threads_.size() < waiting_.size()) threads_.emplace_back([this] { Run(); });
    more_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      std::unique_ptr<Staged> file = std::move(waiting_.back());
      waiting_.pop_back();
      room_.notify_one();
      lock.unlock();
      file.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable more_;
  std::condition_variable room_;
  std::vector<std::unique_ptr<Staged>> waiting_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

ReplaceStage::ReplaceStage(TStrings& lines, std::stop_token stop, std::function<void()> placed)
    : lines_(lines), stop_(std::move(stop)), placed_(std::move(placed)), placed_text_(lines.Text()),
      closer_(std::make_unique<Closer>()) {}

ReplaceStage::~ReplaceStage() { Drop(); }

const FileRef& ReplaceStage::Next(const Folder& folder, const std::string& name, const std::string& path) {
  next_ = std::make_unique<Staged>(folder, name, path);
  return next_->ref;
}

void ReplaceStage::Add(SourceFile source, std::string_view bytes) {
  std::unique_ptr<Staged> file = std::move(next_);
  text_waits_ = true;
  if (!staged_.empty() && (staged_.size() == kFiles || bytes_ + bytes.size() > kBytes) && !Commit()) return;
  file->prepared = lines_.Replacer().Prepare(source, bytes);
  if (!file->prepared) {
    // In place, at once: every byte written there is the file's, so the files before it go first.
    if (!Commit()) return;
    lines_.Replacer().ReplaceInPlace(source, bytes);
    placed_text_.assign(bytes);
    text_waits_ = false;
    if (placed_) placed_();
    return;
  }
  file->source.emplace(std::move(source));
  file->text.assign(bytes);
  bytes_ += bytes.size();
  staged_.push_back(std::move(file));
  text_waits_ = true;
}

bool ReplaceStage::PutInPlace(bool heed_stop) {
  // Each temporary's write to the disk was begun as it was made: the first file's sync waits for its
  // own and commits the file system's journal with what it holds of all of them, so that the syncs
  // after it find their work done.
  std::size_t next = 0;
  for (; next < staged_.size(); ++next) {
    if (heed_stop && stop_.stop_requested()) break;
    Staged& file = *staged_[next];
    try {
      file.prepared->MakeDurable();
      file.prepared->PutInPlace(*file.source, file.text);
    } catch (...) {
      const std::string path = file.path;
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(next));
      Drop();
      RethrowNamingFile(path);
    }
    placed_text_.swap(file.text);
    file.prepared.reset();
    closer_->LetGo(std::move(staged_[next]));
    if (placed_) placed_();
  }
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(next));
  if (!staged_.empty()) {
    Drop();
    return false;
  }
  bytes_ = 0;
  text_waits_ = false;
  return true;
}

void ReplaceStage::Drop() {
  // The newest first, as a failure would have unwound them one by one.
  while (!staged_.empty()) staged_.pop_back();
  bytes_ = 0;
  if (text_waits_) lines_.SetText(placed_text_);
  text_waits_ = false;
}

}  // namespace platform
