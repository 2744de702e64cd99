#include "platform/replace_stage.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/text_lines.h"

namespace platform {

struct ReplaceStage::Staged {
  Staged(std::shared_ptr<const Folder> held, const std::string& file_name, const std::string& file_path)
      : folder(std::move(held)), name(file_name), path(file_path), ref{*folder, name, path} {}

  std::shared_ptr<const Folder> folder;  // first, so that it goes last
  std::string name;
  std::string path;
  FileRef ref;  // on the two above, which the file read holds on to
  std::optional<SourceFile> source;
  std::unique_ptr<PreparedReplace> prepared;
  std::string text;
  Pieces pieces;  // how its text is written where it goes in place after all
  std::chrono::steady_clock::time_point since;  // when it began to wait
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
  // Whether `done` holds, asked under the workers' lock.
  template <typename Done>
  bool Holds(Done done) {
    std::lock_guard lock(mutex_);
    return done();
  }
  // Whether every task handed over is done, and waiting until it is.
  bool Idle() { return Holds([&] { return AllDone(); }); }
  void WaitIdle() { WaitUntil([&] { return AllDone(); }); }
  template <typename Change>
  void Tell(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

 private:
  bool AllDone() const { return tasks_.empty() && busy_ == 0; }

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

ReplaceStage::ReplaceStage(TStrings& lines, std::stop_token stop, std::function<void()> placed, Wait wait,
                           DescriptorBudget budget)
    : lines_(lines), stop_(std::move(stop)), placed_(std::move(placed)),
      // Each file that waits holds two descriptors and at most one of its folder, and as many
      // batches of the old files let go as the closing threads run and queue hold one or two each:
      // the walk's budget counts them all.
      files_(std::clamp<std::size_t>(budget.files, 1, kFiles)), batch_(std::max<std::size_t>(files_ / 4, 1)),
      wait_(wait), let_go_behind_(budget.let_go_behind), placed_text_(lines.Text()),
      // The old files that went out are let go on threads of their own: the last close of a file whose
      // name is gone removes it, and waits for its blocks to be given back, which costs more than all
      // the rest of its replace. Nothing there can fail that matters: the file was only read, and is
      // gone. At most two stages' worth wait, so that their descriptors stay few.
      closer_(std::make_unique<Workers>(kClosers, kClosingBatches - kClosers)),
      // The syncs of the files that wait run side by side, so that the file system commits its
      // journal for many at once, and the disk flushes its cache once for those that ask together.
      syncs_(std::make_unique<Workers>(kSyncs, kFiles)) {}

ReplaceStage::~ReplaceStage() { Drop(); }

const FileRef& ReplaceStage::Next(const Folder& folder, const std::string& name, const std::string& path) {
  // One hold for each folder, that its files share.
  if (!folder_ || folder_->Id() != folder.Id()) {
    Folder held = folder.Duplicate();
    if (!held.Valid()) throw FileOpenError(path, held.Error());
    folder_ = std::make_shared<const Folder>(std::move(held));
  }
  next_ = std::make_unique<Staged>(folder_, name, path);
  return next_->ref;
}

void ReplaceStage::BeforeReading(std::uint64_t size, bool whole) {
  // Its adjusted text is no shorter than it is: larger than the stage already, it goes in at once.
  if (!whole || size > kBytes) PutInPlace(false);
}

bool ReplaceStage::CommitWhenOverdue() {
  if (staged_.empty() || wait_ == Wait::kAsTheStageLetsIt) return true;
  if (wait_ == Wait::kAMoment && std::chrono::steady_clock::now() - staged_.front()->since < kLongestWait) return true;
  return Commit();
}

void ReplaceStage::Add(SourceFile&& source, const Content& content) {
  // The names stay where they are until the file waits: a failure raised from here still names it.
  // This is the file in hand: a stop that comes now ends the walk after it, so the files before it
  // go in whatever a stop says meanwhile, and it with them.
  Staged* file = next_.get();
  // A file larger than the stage goes in at once, after the files before it: a copy of its text
  // to wait with would double what it takes. So does one made from its file as it is written, which
  // the field holds no text of.
  const std::optional<std::string_view> whole = content.Whole();
  const bool at_once = !whole || whole->size() > kBytes;
  const std::size_t size = at_once ? 0 : whole->size();
  // The files that wait are made durable together, which one sync of a file system does for its own
  // files alone: a file of another one waits for them to be in first.
  if (!staged_.empty() && (bytes_ + size > kBytes || staged_.front()->folder->Id().volume != file->folder->Id().volume)) {
    PutInPlace(false);
  }
  // Where as many wait as may, the sealed ones go in, once their sync is done, and the others are
  // sealed; where so many wait since the last sealed ones that they make a batch, the same, as soon
  // as that sync is done. Where none are sealed, that makes one batch sealed, and all where all wait.
  const bool full = staged_.size() == files_;
  if (full || (staged_.size() - sealed_ >= batch_ && SealedDurable())) {
    PutInSealed(false);
    Seal();
    if (full && staged_.size() == files_) PutInSealed(false);
  }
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
      MakeRoom();
      file->prepared = lines_.Replacer().Prepare(source, content);
    }
  }
  if (!file->prepared) {
    // So does one written in place: every byte written there is the file's, and its room is
    // reserved first, once the old files let go have given theirs back.
    MakeRoom();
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
  file->since = std::chrono::steady_clock::now();
  staged_.push_back(std::move(next_));
  text_waits_ = true;
}

void ReplaceStage::MakeRoom() {
  PutInPlace(false);
  closer_->WaitIdle();
}

bool ReplaceStage::PutInPlace(bool heed_stop) {
  // A stop that came already drops them all before any sync is asked for, which would only be
  // waited for.
  if (heed_stop && stop_.stop_requested()) {
    Drop();
    return false;
  }
  Seal();
  return PutInSealed(heed_stop);
}

void ReplaceStage::Seal() {
  // Each file goes in only once its own sync is done. The files that wait are all on one file
  // system: where one sync of it serves all, that is made; otherwise each file's own, side by side,
  // so that the file system commits its journal for many at once and the disk flushes its cache once
  // for those that ask together. A file whose sync cannot be asked for fails as it goes in.
  std::size_t asked = sealed_;
  while (asked < staged_.size() && staged_[asked]->prepared->BeginDurable()) ++asked;
  if (asked > sealed_ && staged_[sealed_]->prepared->DurableTogether()) {
    std::vector<Staged*> batch;
    for (std::size_t n = sealed_; n < asked; ++n) {
      batch.push_back(staged_[n].get());
      batch.back()->syncing = true;
    }
    syncs_->Run([this, batch = std::move(batch)] {
      const bool synced = batch.front()->prepared->MakeDurable();
      syncs_->Tell([&] {
        for (Staged* waiting : batch) {
          waiting->synced = synced;
          waiting->syncing = false;
        }
      });
    });
  } else {
    for (std::size_t n = sealed_; n < asked; ++n) {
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
  sealed_ = staged_.size();
}

bool ReplaceStage::SealedDurable() {
  return syncs_->Holds([&] {
    return std::none_of(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(sealed_),
                        [](const auto& file) { return file->syncing; });
  });
}

bool ReplaceStage::PutInSealed(bool heed_stop) {
  // The old files that went out are let go together once these are in, in one hand-over: one for
  // each file would cost more in waking the closing threads than the rest of its swap.
  auto out = std::make_shared<std::vector<std::unique_ptr<Staged>>>();
  // The task holds the only reference, so that the last of them goes on the closing thread; where
  // the budget leaves no room for them there, they go here and now.
  const auto let_go = [&] {
    if (out->empty()) return;
    if (!let_go_behind_) {
      out->clear();
      return;
    }
    closer_->Run([batch = std::move(out)]() mutable { batch.reset(); });
  };
  const std::size_t sealed = sealed_;
  std::size_t next = 0;
  for (; next < sealed; ++next) {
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
    bytes_ -= file.text.size();
    placed_text_.swap(file.text);
    // What goes to the closing threads holds no text: the texts held are those that wait.
    std::string().swap(file.text);
    placed_known_ = true;
    file.prepared.reset();
    out->push_back(std::move(staged_[next]));
    if (placed_) placed_();
  }
  let_go();
  staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(next));
  sealed_ -= next;
  // A folder is held no longer than its files wait: on Windows a hold keeps it from being renamed.
  if (staged_.empty()) folder_.reset();
  if (next < sealed) {
    Drop();
    return false;
  }
  text_waits_ = !staged_.empty();
  // A stop asked while the last of them went in ends the walk there too.
  return !heed_stop || !stop_.stop_requested();
}

void ReplaceStage::Drop() {
  // No file goes while its sync still runs; then the newest first, as a failure would have unwound
  // them one by one.
  if (syncs_) syncs_->WaitUntil([&] { return std::ranges::none_of(staged_, [](const auto& f) { return f->syncing; }); });
  while (!staged_.empty()) staged_.pop_back();
  sealed_ = 0;
  folder_.reset();
  bytes_ = 0;
  if (text_waits_ && placed_known_) lines_.SetText(placed_text_);
  text_waits_ = false;
}

}  // namespace platform
