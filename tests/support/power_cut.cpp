/*
 * Replays each file call the hook reports against a model of what a power cut may keep, and
 * collects every order that could lose a file's text. The constructor snapshots the folders, the
 * user's files and the records already present. Seen then runs under one mutex: dirty_ gains a
 * file on each change and loses it on its sync, pending_names_ holds names whose folder is not yet
 * synced, and renamings_ holds renames and links until Settle sees them done. Named, Removed and
 * Changed check the promises through RecordDurable, and Finish settles what is left and hands back
 * the violations.
 */
#include "tests/support/power_cut.h"

#include <algorithm>
#include <utility>

#include "platform/redo_record.h"
#include "tests/support/support.h"

namespace test {

using platform::FileId;
using platform::file_calls::Call;
using platform::file_calls::Outcome;

namespace {

// Names with this prefix are the program's own temporaries and never count as user's files.
bool IsOurs(const std::string& name) { return name.starts_with(".tavrolin-"); }
bool IsPart(std::string_view name) { return name.ends_with(platform::kRedoPartSuffix); }
// A name that IsRedoRecordName accepts still fails here if it ends in kRedoPartSuffix.
bool IsRecord(std::string_view name) { return platform::IsRedoRecordName(name) && !IsPart(name); }

}  // namespace

PowerCutModel::PowerCutModel(std::vector<std::string> folders, bool names_with_file)
    : folders_(std::move(folders)), names_with_file_(names_with_file) {
  // A folder that cannot be looked at gets a default FileId, so folder_ids_ stays index-aligned
  // with folders_ and a synced folder's position in it is its index.
  for (const std::string& folder : folders_) folder_ids_.push_back(LookAtPath(folder).value_or(FileId{}));
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    for (const std::string& name : FolderNames(folders_[f])) {
      const std::optional<FileId> id = LookAtPath(folders_[f] + name);
      // Subfolders are skipped because they are in folders_ themselves, and so is a name that
      // could not be looked at.
      if (!id || std::ranges::find(folder_ids_, *id) != folder_ids_.end()) continue;
      if (!IsOurs(name)) user_files_.push_back({{f, name}, *id});
      // Records found now were there before the recording, so they enter names_ with no pending
      // entry and count as durable from the start.
      if (IsRecord(name)) names_.push_back({{f, name}, *id});
    }
  }
}

// Tries each folder in order and takes the first where the name exists, so a name present in two
// folders resolves to the lower index. An empty name would make the path the folder itself, hence
// the early return.
std::optional<PowerCutModel::Entry> PowerCutModel::Find(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    if (const std::optional<FileId> id = LookAtPath(folders_[f] + std::string(name))) {
      return Entry{{f, std::string(name)}, *id};
    }
  }
  return std::nullopt;
}

bool PowerCutModel::Dirty(const FileId& id) const { return std::ranges::find(dirty_, id) != dirty_.end(); }

// Pending names are kept per folder: syncing one folder clears only its pairs.
bool PowerCutModel::NamePending(const FileId& id, std::size_t folder) const {
  return std::ranges::find(pending_names_, std::pair{id, folder}) != pending_names_.end();
}

// Replaced entries are skipped, since their id may have gone to any new file.
const PowerCutModel::Entry* PowerCutModel::UserFile(const FileId& id) const {
  const auto found = std::ranges::find_if(user_files_, [&](const Entry& e) { return !e.replaced && e.id == id; });
  return found == user_files_.end() ? nullptr : &*found;
}

std::optional<FileId> PowerCutModel::NamedNow(std::size_t folder, const std::string& name) const {
  const auto found = std::ranges::find_if(
      names_, [&](const Entry& e) { return e.place.folder == folder && e.place.name == name; });
  if (found == names_.end()) return std::nullopt;
  return found->id;
}

// Durable needs three things: a name in names_ in that folder, a file with no unsynced change, and
// a name no longer pending. The pending entry clears when its folder is synced, or the file itself
// when names_with_file_ is set.
bool PowerCutModel::RecordDurable(std::size_t folder, const std::string& name) const {
  const std::optional<FileId> record = NamedNow(folder, name);
  return record && !Dirty(*record) && !NamePending(*record, folder);
}

// calls_ already counts the current call, so each message names the call during which it was
// found.
void PowerCutModel::Violation(const std::string& what) {
  violations_.push_back("call " + std::to_string(calls_) + ": " + what);
}

// Runs once a rename or a link is seen done, with the file that now stands under the name.
void PowerCutModel::Named(const Entry& entry) {
  const std::string& name = entry.place.name;
  const std::size_t folder = entry.place.folder;
  const bool users_name = std::ranges::any_of(user_files_, [&](const Entry& e) {
    return e.place.folder == folder && e.place.name == name;
  });
  if ((users_name || IsRecord(name) || (platform::IsSwapRecordName(name) && !IsPart(name))) && Dirty(entry.id)) {
    Violation("\"" + name + "\" named before its file was synced");
  }
  // The old file leaving its name for another, as a swap in two renames moves it.
  if (const Entry* user = UserFile(entry.id); user != nullptr && !users_name &&
                                              !RecordDurable(user->place.folder, platform::SwapRecordName(user->id.file))) {
    // Fires when a user's file that has not been replaced moves to a name no user's file has,
    // while the swap record named from its own id is not durable.
    Violation("\"" + user->place.name + "\" renamed aside before its swap record was on the disk");
  }
  // A different file under a user's name marks the old entry replaced; the same id there replaces
  // nothing.
  for (Entry& user : user_files_) {
    if (user.place.folder == folder && user.place.name == name && user.id != entry.id) user.replaced = true;
  }
  // The name now maps to entry.id alone, and it stays pending until its folder, or the file, is
  // synced.
  std::erase_if(names_, [&](const Entry& e) { return e.place.folder == folder && e.place.name == name; });
  names_.push_back(entry);
  pending_names_.emplace_back(entry.id, folder);
}

// Checks run before the name leaves names_. A redo record may not go while a user's file in the
// same folder, whose record name derived from its id matches, is still dirty.
void PowerCutModel::Removed(const Entry& entry) {
  const std::string& name = entry.place.name;
  const std::size_t folder = entry.place.folder;
  if (IsRecord(name) && !platform::IsSwapRecordName(name)) {
    for (const Entry& user : user_files_) {
      if (!user.replaced && user.place.folder == folder && platform::RedoRecordName(user.id.file) == name &&
          Dirty(user.id)) {
        Violation("redo record of \"" + user.place.name + "\" removed before the file was synced");
      }
    }
  } else if (platform::IsSwapRecordName(name) && !IsPart(name)) {
    for (const Entry& user : user_files_) {
      if (user.place.folder != folder || platform::SwapRecordName(user.id.file) != name) continue;
      // The new file is whatever stands under the user's name now; when nothing does, there is
      // nothing to report.
      const std::optional<FileId> now = LookAtPath(folders_[folder] + user.place.name);
      if (now && (Dirty(*now) || NamePending(*now, folder))) {
        Violation("swap record of \"" + user.place.name + "\" removed before the new file was on the disk under its name");
      }
    }
  }
  std::erase_if(names_, [&](const Entry& e) { return e.place.folder == folder && e.place.name == name; });
}

// bytes is true for writes and cuts only; other changes just mark the file dirty and need no
// record.
void PowerCutModel::Changed(const FileId& id, bool bytes) {
  if (const Entry* user = UserFile(id); user != nullptr && bytes) {
    if (!RecordDurable(user->place.folder, platform::RedoRecordName(id.file))) {
      Violation("a byte of \"" + user->place.name + "\" written in place before its record was on the disk");
    }
    // written_ feeds Finish's check that every user's file was written or replaced, and
    // unsynced_bytes_ feeds the record check below.
    if (std::ranges::find(written_, id) == written_.end()) written_.push_back(id);
    if (std::ranges::find(unsynced_bytes_, id) == unsynced_bytes_.end()) unsynced_bytes_.push_back(id);
  }
  // A record's note of how far the copy got may reach the disk before the bytes it counts.
  for (const Entry& record : names_) {
    if (record.id != id || !IsRecord(record.place.name)) continue;
    for (const Entry& user : user_files_) {
      if (!user.replaced && user.place.folder == record.place.folder &&
          platform::RedoRecordName(user.id.file) == record.place.name &&
          std::ranges::find(unsynced_bytes_, user.id) != unsynced_bytes_.end()) {
        Violation("the record of \"" + user.place.name + "\" written before the file's bytes were on the disk");
      }
    }
  }
  // Any change, of bytes or not, keeps the file off the disk until its next sync.
  if (!Dirty(id)) dirty_.push_back(id);
}

void PowerCutModel::Settle(bool all) {
  // A rename asked on another thread may not have been made yet, and looked at now would seem to
  // have done nothing; once its name shows it done, it came before this call.
  const std::thread::id self = std::this_thread::get_id();
  std::erase_if(renamings_, [&](const Renaming& renaming) {
    const std::optional<Entry> now = Find(renaming.name);
    // Example: a rename to "x" is asked while x names id 5. If Find now gives id 7, or x was
    // absent before and exists now, Named runs; if it still gives 5, the rename has not shown yet.
    const bool named = now && (!renaming.before || *renaming.before != now->id);
    if (named) Named(*now);
    // An entry also goes when it was asked on this thread or when all is set, even if nothing
    // changed; only another thread's unfinished rename is kept.
    return named || all || renaming.thread == self;
  });
}

Outcome PowerCutModel::Seen(Call call, std::string_view name, platform::file_calls::HandleId handle, Outcome outcome) {
  const std::lock_guard lock(mutex_);
  ++calls_;
  // Settling comes before the error check, so earlier renames are judged even on a call that
  // failed; a failed call itself changes nothing.
  Settle(false);
  if (outcome.error != 0) return outcome;
  // A call without a handle is judged by its name alone.
  const std::optional<FileLook> on = handle == platform::file_calls::kNoHandle ? std::nullopt : LookAtHandle(handle);
  switch (call) {
    case Call::kWrite:
    case Call::kCut:
      if (on) Changed(on->id, true);
      break;
    case Call::kReserve:
    case Call::kOwner:
    case Call::kAttributes:
      // Metadata changes on a folder are not tracked.
      if (on && !on->folder) Changed(on->id, false);
      break;
    case Call::kSync:
      if (!on) break;
      if (on->folder) {
        const auto folder = std::ranges::find(folder_ids_, on->id);
        // A synced folder missing from folder_ids_ gives f equal to folders_.size(), which matches
        // no pending pair.
        const std::size_t f = static_cast<std::size_t>(folder - folder_ids_.begin());
        std::erase_if(pending_names_, [&](const auto& pending) { return pending.second == f; });
      } else {
        std::erase(dirty_, on->id);
        std::erase(unsynced_bytes_, on->id);
        // Where the file system keeps a name with its file, syncing the file also settles every
        // name it was given.
        if (names_with_file_) std::erase_if(pending_names_, [&](const auto& pending) { return pending.first == on->id; });
      }
      break;
    case Call::kRename:
    case Call::kLink:
      if (!name.empty()) {
        // The id under the target before the call lets Settle tell later whether the rename took
        // effect: the id changed, or the name was absent.
        const std::optional<Entry> before = Find(name);
        renamings_.push_back({std::this_thread::get_id(), std::string(name),
                              before ? std::optional(before->id) : std::nullopt});
      }
      break;
    case Call::kRemove:
      // A name Find cannot see in any folder is not checked.
      if (const std::optional<Entry> gone = Find(name)) Removed(*gone);
      break;
    default:
      break;
  }
  return outcome;
}

std::vector<std::string> PowerCutModel::Finish(bool all_written) {
  const std::lock_guard lock(mutex_);
  // As at one more call: what the last renames did is found there.
  ++calls_;
  // Settle(true) tries each unsettled rename once and drops it, so none outlives the recording.
  Settle(true);
  // The count goes back to the last call seen.
  --calls_;
  std::vector<std::string> found = std::move(violations_);
  if (!all_written) return found;
  // A file written in place keeps its number; one replaced is under its name with another.
  for (const Entry& user : user_files_) {
    // Applies only where all_written is set.
    if (!user.replaced && std::ranges::find(written_, user.id) == written_.end()) found.push_back("\"" + user.place.name + "\" was neither replaced nor written: the model saw nothing of it");
  }
  return found;
}

}  // namespace test
