// The next few files of a walk, each with its new text complete in its temporary beside it, made
// durable together and then put in their places in the walk's order: a sync of each file on its own
// would wait for the disk once a file, while files whose write to the disk was begun together are
// made durable by about one wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor_budget.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/folder.h"

namespace platform {

class TStrings;

class ReplaceStage {
 public:
  // At most this many files, and this many bytes of new text, wait at once: each waiting file holds
  // two descriptors (the file read, with its lease, and its temporary), its text, and its folder,
  // with the other files of that folder. Under a low limit of open files fewer wait, as many as the
  // walk's budget of descriptors gives the stage (DescriptorBudget).
  static constexpr std::size_t kFiles = 256;
  static constexpr std::size_t kBytes = std::size_t{4} << 20;
  // The old files that went out are let go on threads of their own, a batch at a time, as many
  // batches at once as those threads run and queue.
  static constexpr std::size_t kClosers = 2;
  static constexpr std::size_t kClosingBatches = kClosers + 2;
  // They are made durable in batches of at least a quarter of as many as may wait (where so many come
  // before the first has waited kLongestWait): each batch's sync runs while the next batch is made
  // ready, and the batch goes in once its sync is done, so a batch is as large as the files made
  // ready during one sync.
  // Nor do they wait longer than this, but for the batch in hand: another program that opens one of
  // them to write it waits until it is in place.
  static constexpr std::chrono::milliseconds kLongestWait{100};
  // How long a file made ready waits for those after it while the walk goes on.
  enum class Wait {
    kAMoment,           // kLongestWait at most: the window's walk
    kNone,              // each goes in before the walk goes on to the next entry
    kAsTheStageLetsIt,  // until the stage is full, or the walk ends
  };

  // `lines`: the text field whose replacer makes the files, and that keeps the text of the file
  // put in place last. `placed` is told after each file put in place; `stop` is asked before each.
  // `budget`: how many files may wait, and whether the old ones are let go behind the walk.
  ReplaceStage(TStrings& lines, std::stop_token stop, std::function<void()> placed, Wait wait = Wait::kAMoment,
               DescriptorBudget budget = WalkBudget());
  // Drops what still waits, as Drop does.
  ~ReplaceStage();
  ReplaceStage(const ReplaceStage&) = delete;
  ReplaceStage& operator=(const ReplaceStage&) = delete;

  // The file `name` in `folder`, whose full path is `path`, under names of its own that last as long
  // as it waits, and a hold on the folder of its own, so that it may wait while the walk goes on to
  // other folders: the walk's own change with every entry. For the load whose file then goes to Add.
  // Raises EFOpenError where the system gives no second hold on the folder.
  const FileRef& Next(const Folder& folder, const std::string& name, const std::string& path);

  // Told of the file that Next gave, once it is open and before its first byte is read: `size`
  // bytes, loaded whole into the field or not. A file that will go in at once after the files that
  // wait (see Add) may take as long to read as the disk makes it, so they go in now: none of them
  // holds its lease through that read. Raises as Commit does for them.
  void BeforeReading(std::uint64_t size, bool whole);

  // Makes the new content of the file that Next gave, loaded and held in `source`, ready in its
  // temporary, and lets it wait there, taking `source` over; first puts the waiting files in place
  // where the stage is full. A file that is written in place is written at once, after the files
  // waiting before it; so is one whose content is not in memory (made from `source` as it is
  // written) or larger than the stage. The file is the one in hand, which a stop ends the walk
  // after: the files that go in before it here go in whatever a stop says. Raises as
  // FileReplacer::Prepare does, and as Commit does for the files before it.
  void Add(SourceFile&& source, const Content& content);

  // Puts every waiting file in place, in the order they came: each made durable, looked at a last
  // time and swapped in. A failure stops there: the files before it are in place, it and those after
  // it are dropped, and it is raised, naming its file. False where a stop ended it: the files not yet
  // in place are dropped.
  bool Commit() { return PutInPlace(true); }
  // The same where the first of the files has waited as long as they may (see Wait); true where none
  // has. To be called as the walk goes from entry to entry.
  bool CommitWhenOverdue();
  // The same where the stop came while a file was made ready, which is then the file in hand: it and
  // the files before it are complete, and go in whatever a stop says meanwhile.
  void Finish() { PutInPlace(false); }

  // Drops every waiting file: its temporary is removed, and the file keeps its old content. The text
  // field then holds the text of the file put in place last, as it held before the walk where none
  // (but for a file larger than the stage, whose text is not kept twice).
  void Drop();

 private:
  static constexpr std::size_t kSyncs = 8;

  struct Staged;
  class Workers;

  // Asks for the sync of every waiting file whose sync is not yet asked for; they are then sealed:
  // nothing changes them until they go in.
  void Seal();
  // Whether the syncs of the sealed files are all done.
  bool SealedDurable();
  // Puts the sealed files in place, in the order they came, as Commit; the others go on waiting.
  bool PutInSealed(bool heed_stop);
  bool PutInPlace(bool heed_stop);
  // Puts every waiting file in place, whatever a stop says, and waits until the old files let go
  // behind them are gone, so that the room they held is free.
  void MakeRoom();

  TStrings& lines_;
  std::stop_token stop_;
  std::function<void()> placed_;
  const std::size_t files_;  // how many may wait at once, kFiles or fewer
  const std::size_t batch_;  // how many make a batch at the least
  const Wait wait_;
  const bool let_go_behind_;  // the old files go to the closing threads, not on the walk's thread
  std::shared_ptr<const Folder> folder_;  // the hold on the folder of the file that Next gave last
  std::unique_ptr<Staged> next_;  // the file that Next gave, until it waits
  std::vector<std::unique_ptr<Staged>> staged_;
  std::size_t sealed_ = 0;  // how many of them, from the first, are sealed
  std::size_t bytes_ = 0;
  // The text of the file put in place last, and whether the field holds another (one still waiting).
  // Where that file was larger than the stage, its text is not kept: a drop then leaves the field
  // with the text of the file read last.
  std::string placed_text_;
  bool placed_known_ = true;
  bool text_waits_ = false;
  // Last, so that they are gone first: the threads that let go of the old files behind the walk, and
  // that sync the files that wait, all done before the walk returns.
  std::unique_ptr<Workers> closer_;
  std::unique_ptr<Workers> syncs_;
};

}  // namespace platform
