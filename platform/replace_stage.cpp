#include "platform/replace_stage.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/process_setup.h"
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
  Pieces pieces;  // how its text is written where it goes in place after all
  // The wait for its sync, where it was begun, and what it came to; guarded by the stage's workers.
  bool syncing = false;
  bool synced = false;
};

// Threads that run what the walk's thread hands them, in no order, and finish all of it before they
// are gone. At most `most` tasks wait at once: a hand-over beyond that waits for room.
class ReplaceStage::Workers {
 public:
  Workers(std::size_t threads, std::size_t most) : threads_wanted_(threads), most_(most) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    more_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void Run(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tasks_.size() < most_; });
    tasks_.push_back(std::move(task));
    // Started as they are needed: a walk of one file starts one.
    if (threads_.size() < threads_wanted_ && threads_.size() < tasks_.size() + busy_) {
      threads_.emplace_back([this] { Serve(); });
    }
    more_.notify_one();
  }

  // Waits, under the workers' lock, until `done` holds; the tasks say so under it too.
  template <typename Done>
  void WaitUntil(Done done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, done);
  }
  // Whether every task handed over is done.
  bool Idle() {
    std::lock_guard lock(mutex_);
    return tasks_.empty() && busy_ == 0;
  }
  // Waits until every task handed over is done.
  void WaitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tasks_.empty() && busy_ == 0; });
  }
  template <typename Change>
  void Tell(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      more_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.back());
      tasks_.pop_back();
      ++busy_;
      changed_.notify_all();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      --busy_;
      changed_.notify_all();
    }
  }

  const std::size_t threads_wanted_;
  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> tasks_;
  std::size_t busy_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

ReplaceStage::ReplaceStage(TStrings& lines, std::stop_token stop, std::function<void()> placed)
    : lines_(lines), stop_(std::move(stop)), placed_(std::move(placed)),
      // Each file that waits holds two descriptors, and as many batches of the old files let go as
      // the closing threads run and queue (four) hold one each: the limit over 32.
      files_(std::clamp<std::size_t>(OpenFilesLimit() / 32, 1, kFiles)), placed_text_(lines.Text()),
      // The old files that went out are let go on threads of their own: the last close of a file whose
      // name is gone removes it, and waits for its blocks to be given back, which costs more than all
      // the rest of its replace. Nothing there can fail that matters: the file was only read, and is
      // gone. At most two stages' worth wait, so that their descriptors stay few.
      closer_(std::make_unique<Workers>(kClosers, 2)),
      // The syncs of the files that wait run side by side, so that the file system commits its
      // journal for many at once, and the disk flushes its cache once for those that ask together.
      syncs_(std::make_unique<Workers>(kSyncs, kFiles)) {}

ReplaceStage::~ReplaceStage() { Drop(); }

const FileRef& ReplaceStage::Next(const Folder& folder, const std::string& name, const std::string& path) {
  next_ = std::make_unique<Staged>(folder, name, path);
  return next_->ref;
}

void ReplaceStage::Add(SourceFile&& source, const Content& content) {
  // The names stay where they are until the file waits: a failure raised from here still names it.
  Staged* file = next_.get();
  // A stop that came while the files before it went in ends the walk before this one: the field goes
  // back to the text of the file in last.
  const auto stopped = [&] {
    text_waits_ = true;
    Drop();
  };
  // A file larger than the stage goes in at once, after the files before it: a copy of its text
  // to wait with would double what it takes. So does one made from its file as it is written, which
  // the field holds no text of.
  const std::optional<std::string_view> whole = content.Whole();
  const bool at_once = !whole || whole->size() > kBytes;
  const std::size_t size = at_once ? 0 : whole->size();
  if (!staged_.empty() && (staged_.size() == files_ || bytes_ + size > kBytes) && !Commit()) return stopped();
  if (!at_once) {
    // A disk that is full now may have room for this file once the files that wait are in and the
    // old ones are gone, as it would have had for a walk of one file at a time: their temporaries,
    // and the old files not yet let go, hold room, and files. So it is tried once more then.
    const auto others_hold_room = [&] { return !staged_.empty() || !closer_->Idle(); };
    bool again = false;
    try {
      file->prepared = lines_.Replacer().Prepare(source, content);
    } catch (const EWriteError&) {
      if (!others_hold_room()) throw;
      again = true;
    } catch (const EFCreateError& failure) {
      // A disk out of files (inodes) tells it where the new file is made, not at a write.
      if (!IsOutOfRoom(failure.Code()) || !others_hold_room()) throw;
      again = true;
    }
    if (again) {
      if (!MakeRoom()) return stopped();
      file->prepared = lines_.Replacer().Prepare(source, content);
    }
  }
  if (!file->prepared) {
    // So does one written in place: every byte written there is the file's, and its room is
    // reserved first, once the old files let go have given theirs back.
    if (!MakeRoom()) return stopped();
    if (at_once) {
      lines_.Replacer().Replace(source, content);
    } else {
      lines_.Replacer().ReplaceInPlace(source, content);
    }
    // The field holds its text; a copy of a large one for a later drop is not kept.
    placed_known_ = !whole || whole->size() <= kBytes;
    placed_text_.assign(whole && placed_known_ ? *whole : std::string_view());
    text_waits_ = false;
    if (placed_) placed_();
    return;
  }
  file->source.emplace(std::move(source));
  file->text.assign(*whole);
  file->pieces = content.Chunking();
  bytes_ += size;
  staged_.push_back(std::move(next_));
  text_waits_ = true;
}

bool ReplaceStage::MakeRoom() {
  if (!Commit()) return false;
  closer_->WaitIdle();
  return true;
}

bool ReplaceStage::PutInPlace(bool heed_stop) {
  // Every sync is asked for before the first file goes in, and each file goes in only once its own
  // is done. The files that wait are all of one folder, so on one file system: where one sync of it
  // serves all, that is made; otherwise each file's own, side by side, so that the file system commits
  // its journal for many at once and the disk flushes its cache once for those that ask together.
  std::size_t asked = 0;
  while (asked < staged_.size() && staged_[asked]->prepared->BeginDurable()) ++asked;
  if (asked > 0 && staged_.front()->prepared->DurableTogether()) {
    const bool synced = staged_.front()->prepared->MakeDurable();
    for (std::size_t n = 0; n < asked; ++n) staged_[n]->synced = synced;
  } else {
    for (std::size_t n = 0; n < asked; ++n) {
      Staged* waiting = staged_[n].get();
      waiting->syncing = true;
      syncs_->Run([this, waiting] {
        const bool synced = waiting->prepared->MakeDurable();
        syncs_->Tell([&] {
          waiting->synced = synced;
          waiting->syncing = false;
        });
      });
    }
  }
  // The old files that went out are let go together once these are in, in one hand-over: one for
  // each file would cost more in waking the closing threads than the rest of its swap.
  auto out = std::make_shared<std::vector<std::unique_ptr<Staged>>>();
  // The task holds the only reference, so that the last of them goes on the closing thread.
  const auto let_go = [&] {
    if (!out->empty()) closer_->Run([batch = std::move(out)]() mutable { batch.reset(); });
  };
  std::size_t next = 0;
  for (; next < staged_.size(); ++next) {
    if (heed_stop && stop_.stop_requested()) break;
    Staged& file = *staged_[next];
    syncs_->WaitUntil([&] { return !file.syncing; });
    try {
      if (!file.synced) throw StreamWriteError();
      file.prepared->PutInPlace(*file.source, Bytes(file.text, file.pieces));
    } catch (...) {
      const std::string path = file.path;
      let_go();
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(next));
      Drop();
      RethrowNamingFile(path);
    }
    placed_text_.swap(file.text);
    placed_known_ = true;
    file.prepared.reset();
    out->push_back(std::move(staged_[next]));
    if (placed_) placed_();
  }
  let_go();
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(next));
  if (!staged_.empty()) {
    Drop();
    return false;
  }
  bytes_ = 0;
  text_waits_ = false;
  // A stop asked while the last of them went in ends the walk there too.
  return !heed_stop || !stop_.stop_requested();
}

void ReplaceStage::Drop() {
  // No file goes while its sync still runs; then the newest first, as a failure would have unwound
  // them one by one.
  if (syncs_) syncs_->WaitUntil([&] { return std::ranges::none_of(staged_, [](const auto& f) { return f->syncing; }); });
  while (!staged_.empty()) staged_.pop_back();
  bytes_ = 0;
  if (text_waits_ && placed_known_) lines_.SetText(placed_text_);
  text_waits_ = false;
}

}  // namespace platform
