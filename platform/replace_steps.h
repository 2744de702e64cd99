// The steps of a replace as each backend takes them, each telling what came of it as a value. Their
// order, which of them decides the route, and the failure each raises are the replace's own
// (file_replace.cpp), written once for every system.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/exceptions.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/native.h"

namespace platform {

// What a step of making the new file came to: done; not possible for a new file, which sends the
// file the way in place; or a failure.
struct Step {
  enum class Is { kDone, kInPlace, kFailed };
  Is is = Is::kDone;
  Failure failure{};

  static Step Done() { return {}; }
  static Step InPlace() { return {Is::kInPlace, {}}; }
  static Step Failed(Failure failure) { return {Is::kFailed, std::move(failure)}; }
};

// What the swap of the new file with the file it replaces came to.
struct SwapOutcome {
  enum class Is {
    kDone,       // the new file has the name; what it took out, the system's swap saw to itself
    kExchanged,  // the new file has the name, and the file it took out has the new file's
    kNoOther,    // nothing changed: the name takes no other file (a mount point of its own)
    kFailed,
  };
  Is is = Is::kDone;
  Failure failure{};
  // Where a failed swap left the file's text under another name in its folder: that name.
  std::string kept;

  static SwapOutcome Done() { return {}; }
  static SwapOutcome Exchanged() { return {Is::kExchanged, {}, {}}; }
  static SwapOutcome NoOther() { return {Is::kNoOther, {}, {}}; }
  static SwapOutcome Failed(Failure failure, std::string kept = {}) {
    return {Is::kFailed, std::move(failure), std::move(kept)};
  }
};

// The new file beside the file it replaces, made by MakeNewFile, removed when dropped unless it took
// the file's place. Its steps in their order: given what it must have before its content, written,
// given what the write would take, on its way to the disk; then named, closed, swapped in.
class NewFile {
 public:
  virtual ~NewFile() = default;

  // 0 when it was made; else the system's code, and nothing else is asked of it.
  virtual int Error() const = 0;
  // Where its content is written.
  virtual NativeHandle Handle() const = 0;
  // What the old file has that a new one must have before its first byte: owner, group, access list,
  // attributes.
  virtual Step GiveBeforeContent(const SourceFile& source) = 0;
  // What the write of the content would take from it, or what the system gives only to a written file.
  virtual Step GiveAfterContent(const SourceFile& source) = 0;
  // Starts its way to the disk, without waiting for it.
  virtual void StartToDisk() = 0;

  // As PreparedReplace's.
  virtual bool BeginDurable() = 0;
  virtual bool MakeDurable() = 0;
  virtual bool DurableTogether() const = 0;

  // Gives it a name beside the file, where it has none yet.
  virtual std::optional<Failure> GiveName(const FileRef& file) = 0;
  // Lets go of it, and tells of a write that the system deferred and that failed.
  virtual std::optional<Failure> Close() = 0;
  // Puts it in the file's place, after the last look. Exchanged, the file it took out has its name and
  // is looked at; failed, the failure may say under which name the file's text was left.
  virtual SwapOutcome SwapIn(const SourceFile& source) = 0;
  // After an exchange: whether what it took out is the file that was read, as it was read.
  virtual bool OutIsAsRead(const SourceFile& source) = 0;
  // Removes what it took out.
  virtual void RemoveOut() = 0;
  // Puts what it took out back under the file's name, over the new file if an exchange back fails,
  // and never removes it. 0, or the system's code where it stays under the new file's name.
  virtual int SwapBack(const FileRef& file) = 0;
  // Where SwapBack failed, gives what the swap took out, still under the new file's name, a name
  // beside it that no walk clears away as a temporary left behind, never over another file, and
  // returns the name it goes by now: the new file's where that fails too.
  virtual std::string KeepOut(const FileRef& file) = 0;
};

// Makes the new file beside the file that `source` holds, never null: Error() tells whether it was made.
std::unique_ptr<NewFile> MakeNewFile(FileReplacer::State& state, const SourceFile& source);

// Whether the file's status says that nobody may write it.
bool NobodyMayWrite(const FileStatus& status);
// The system's code for a write that this user may not make to the file at its name; 0 where it may.
int WriteRefused(const FileReplacer::State& state, const FileRef& file);
// The system's code for writing the running program's own executable.
int ProtectedFileError();

}  // namespace platform
