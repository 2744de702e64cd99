#include "platform/file_replace.h"

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/file_state.h"
#include "platform/in_place.h"
#include "platform/paths.h"
#include "platform/replace_steps.h"

namespace platform {
namespace {

// A write in place takes from the file what any write takes: it is noted first and given back to
// the written file, and its record carries it until then.
void WriteInPlaceKeeping(SourceFile& source, const Content& bytes) {
  std::string taken;
  if (const std::optional<Failure> failed = NoteWhatAWriteTakes(source, taken)) Raise(*failed);
  WriteInPlace(source, bytes, taken);
}

// The new file, complete and on its way to the disk, not yet in the file's place.
class PreparedSwap final : public PreparedReplace {
 public:
  explicit PreparedSwap(std::unique_ptr<NewFile> made) : made_(std::move(made)) {}

  bool BeginDurable() override { return made_->BeginDurable(); }
  bool MakeDurable() override { return made_->MakeDurable(); }
  bool DurableTogether() const override { return made_->DurableTogether(); }

  // Where the system makes a file without a name, the new file is named only once it is durable and
  // about to take the file's place: a kill before then leaves nothing of it, and never more than one
  // named temporary. The last look comes once nothing is left to do to it but the swap.
  void PutInPlace(SourceFile& source, const Content& bytes) override {
    const FileRef& file = source.Ref();
    if (const std::optional<Failure> failed = made_->GiveName(file)) Raise(*failed);
    if (const std::optional<Failure> failed = made_->Close()) Raise(*failed);
    source.CheckUnchanged();
    const SwapOutcome swap = made_->SwapIn(source);
    switch (swap.is) {
      case SwapOutcome::Is::kDone: return;
      case SwapOutcome::Is::kNoOther: return WriteInPlaceKeeping(source, bytes);
      case SwapOutcome::Is::kFailed:
        if (!swap.kept.empty()) {
          throw FileCreateErrorKeptAt(file.path, swap.failure.code, ExtractFilePath(file.path) + swap.kept);
        }
        Raise(swap.failure);
      case SwapOutcome::Is::kExchanged: break;
    }
    // Only the file that was read, as it was read, may go. A save that another program renamed over
    // the name at the last moment goes back, and so does a file written since the last look, as a
    // file that gives no hold against writers can be.
    if (made_->OutIsAsRead(source)) return made_->RemoveOut();
    // What went out is another program's: where it cannot take its name again it is set aside, and
    // the failure says where.
    if (const int error = made_->SwapBack(file); error != 0) {
      throw FileOpenError(ExtractFilePath(file.path) + made_->KeepOut(file), error);
    }
    throw FileInUseError(file.path);
  }

 private:
  std::unique_ptr<NewFile> made_;
};

// Goes on after a step of making the new file: false where the file is to be written in place.
bool Continue(const Step& step) {
  if (step.is == Step::Is::kFailed) Raise(step.failure);
  return step.is == Step::Is::kDone;
}

// Returns nothing, having changed nothing, when the file's owner, group, attributes or flags cannot be
// given to a new file, or the folder takes no new entry.
std::unique_ptr<PreparedReplace> WriteThroughTemp(FileReplacer::State& state, SourceFile& source, const Content& bytes) {
  const FileRef& file = source.Ref();
  std::unique_ptr<NewFile> made = MakeNewFile(state, source);
  if (const int error = made->Error(); error != 0) {
    if (TakesNoEntry(error)) return nullptr;
    throw FileCreateError(file.path, error);
  }
  if (!Continue(made->GiveBeforeContent(source))) return nullptr;
  if (!bytes.WriteInto(made->Handle())) throw StreamWriteError();
  if (!Continue(made->GiveAfterContent(source))) return nullptr;
  made->StartToDisk();
  return std::make_unique<PreparedSwap>(std::move(made));
}

}  // namespace

std::unique_ptr<PreparedReplace> FileReplacer::Prepare(SourceFile& source, const Content& bytes) {
  const FileState old = StateOf(source.Status());
  const FileRef& file = source.Ref();
  if (protected_ && *protected_ == old.id) throw FileCreateError(file.path, ProtectedFileError());
  // The swap needs only the folder's permission, so the file's own is asked here: a file nobody may
  // write is read-only for root and the administrator too.
  if (NobodyMayWrite(source.Status())) throw FileCreateError(file.path, AccessDenied());
  if (const int error = WriteRefused(*state_, file); error != 0) throw FileCreateError(file.path, error);
  // Every name of a file with more than one keeps seeing the one file.
  if (old.links > 1) return nullptr;
  return WriteThroughTemp(*state_, source, bytes);
}

void FileReplacer::ReplaceInPlace(SourceFile& source, const Content& bytes) { WriteInPlaceKeeping(source, bytes); }

void FileReplacer::Replace(SourceFile& source, const Content& bytes) {
  const std::unique_ptr<PreparedReplace> prepared = Prepare(source, bytes);
  if (!prepared) return ReplaceInPlace(source, bytes);
  if (!prepared->BeginDurable() || !prepared->MakeDurable()) throw StreamWriteError();
  prepared->PutInPlace(source, bytes);
}

}  // namespace platform
