// A power cut's model of a walk, checked as ALICE (OSDI 2014) checks applications: the walk's calls,
// recorded through the file layer's seam, are replayed against what a file system may keep of them
// after a power cut, and every order that could lose a file's text is named. A file's bytes are on
// the disk only once it is synced after its last change; a name that a rename or a link gave only
// once its folder is synced (or, where `names_with_file` says so, as on NTFS, the file itself). What
// the tree held before the recording began is on the disk.
//
// The promises checked, for every file of the tree:
// - no rename, exchange or replace puts a file under a file's name or a record's before that file is
//   synced;
// - no byte of a file changes in place before its redo record is synced and so is its name, and no
//   record notes its progress before the bytes that it counts are synced;
// - no old file leaves its name for another (a swap in two renames) before its swap record is;
// - no redo record is removed before its file is synced, and no swap record before the new file's
//   name is on the disk.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_calls.h"
#include "platform/folder.h"

namespace test {

// What the system says of a handle or a path, without the seam; each system's tests give their own.
struct FileLook {
  platform::FileId id;
  bool folder = false;
};
std::optional<FileLook> LookAtHandle(platform::file_calls::HandleId handle);
std::optional<platform::FileId> LookAtPath(const std::string& path);

class PowerCutModel {
 public:
  // `folders`: every folder of the tree, each path ending in the system's delimiter. The files that
  // are in them now, but for this program's own, are the user's files.
  PowerCutModel(std::vector<std::string> folders, bool names_with_file);

  // To be asked by the installed hook for each call, with what the hook decided of it: a refused
  // call was not made. From any thread, as the hook is.
  platform::file_calls::Outcome Seen(platform::file_calls::Call call, std::string_view name,
                                     platform::file_calls::HandleId handle, platform::file_calls::Outcome outcome);

  // Ends the recording, once the walk's threads are done: every order found that a power cut could
  // lose a file's text by, each with the number of the call it came at. Also names every user's file
  // that the walk did not replace or write, where `all_written`.
  std::vector<std::string> Finish(bool all_written = true);

 private:
  struct Place {
    std::size_t folder;
    std::string name;
  };
  struct Entry {
    Place place;
    platform::FileId id;
    // A user's file once another file took its name: its number may then go to any new file.
    bool replaced = false;
  };

  std::optional<Entry> Find(std::string_view name) const;
  bool Dirty(const platform::FileId& id) const;
  bool NamePending(const platform::FileId& id, std::size_t folder) const;
  const Entry* UserFile(const platform::FileId& id) const;
  std::optional<platform::FileId> NamedNow(std::size_t folder, const std::string& name) const;
  // Whether the record `name` in `folder` is on the disk whole, and under its name.
  bool RecordDurable(std::size_t folder, const std::string& name) const;

  void Named(const Entry& entry);
  void Removed(const Entry& entry);
  void Changed(const platform::FileId& id, bool bytes);
  void Violation(const std::string& what);

  std::vector<std::string> folders_;
  std::vector<platform::FileId> folder_ids_;
  bool names_with_file_;
  std::vector<Entry> user_files_;
  std::vector<Entry> names_;  // the names that the recording gave, and the records there before it
  std::vector<platform::FileId> dirty_;
  std::vector<platform::FileId> unsynced_bytes_;  // user's files with bytes written in place since their sync
  std::vector<std::pair<platform::FileId, std::size_t>> pending_names_;
  std::vector<platform::FileId> written_;  // user's files written in place
  // A rename or a link is asked before it is made: what it did is looked at once it is done.
  struct Renaming {
    std::thread::id thread;
    std::string name;
    std::optional<platform::FileId> before;
  };
  // Looks at what the renames asked so far did, before the call now seen: one asked on this call's
  // thread is done, and so is one of another thread that its name shows done; the others are kept
  // for a later call. Where `all`, every one is done, as the walk is.
  void Settle(bool all);
  std::vector<Renaming> renamings_;
  int calls_ = 0;
  std::vector<std::string> violations_;
  std::mutex mutex_;  // over all of the above: the hook is called from the walk's threads at once
};

}  // namespace test
