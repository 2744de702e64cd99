#include "platform/file_replace.h"

#include <optional>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/own_names.h"
#include "platform/program_path.h"
#include "platform/replace_steps.h"
#include "platform/win32/file_status.h"
#include "platform/win32/renames.h"
#include "platform/win32/swap_record.h"
#include "platform/win32/temp_file.h"
#include "platform/win32/wide.h"
#include "platform/win32/sys.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

// The attributes that a new file takes over; read-only never comes this far.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::optional<FileId> OwnExecutable() {
  try {
    const UniqueHandle exe = OpenPath(LongPath(ProgramPath()), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    FileStatus status;
    if (exe.Valid() && StatusOf(exe.Get(), status)) return FileId{status.volume, status.file};
  } catch (const Exception&) {
    // No path for the program: nothing to compare with, as when the system cannot say.
  }
  return std::nullopt;
}

// Gives the new file the attributes of the old one. The system's replace carries them too, but not
// everywhere (wine does not), and a hidden file must not come out visible.
bool CarryAttributes(const TempFile& temp, const FileStatus& old) {
  const DWORD carried = old.attributes & kCarriedAttributes;
  if (carried == 0) return true;
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = carried;
  return sys::SetFileInformationByHandle(temp.Handle(), FileBasicInfo, &basic, sizeof basic) != 0;
}

// The system's replace, keeping the old file under `backup`: so that whatever part of it fails,
// the old file is under one of two names that this program knows. Without a backup name a replace
// that fails after the old file went aside leaves it under a name the system chose, or none.
bool ReplaceKeepingOld(const std::wstring& target, const std::wstring& replacement, const std::wstring& backup) {
  return sys::ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr, nullptr) != 0;
}

Failure ReplaceFailed(const std::string& path, DWORD error) {
  return {FailureKind::kCreate, path, static_cast<int>(error)};
}
Failure InUse(const std::string& path) { return {FailureKind::kInUse, path, kInUseError}; }
Failure Changed(const std::string& path) { return {FailureKind::kChanged, path, ERROR_FILE_INVALID}; }

SwapOutcome Failed(Failure failure, std::string kept = {}) { return SwapOutcome::Failed(std::move(failure), std::move(kept)); }

// Gives a copy that holds a file's only text, the file `id` at `name` in `folder`, a name that no
// walk takes for a temporary to clear away, and returns the name it has now. The copy was made under
// a temporary's name; where the rename fails it keeps that one.
std::string KeepAside(const Folder& folder, const std::string& name, const FileId& id) {
  if (OwnNameOf(name) != OwnName::kTemporary) return name;
  const std::string kept = KeptCopyName(name);
  const UniqueHandle handle = OpenToMove(PathIn(folder, name), id);
  return handle.Valid() && RenameTo(handle.Get(), PathIn(folder, kept)) ? kept : name;
}

// Another program holds the file open in a way that lets no name of it be removed or renamed.
bool HeldByAnother(DWORD error) { return error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_SHARING_VIOLATION; }

// FileRenameInfoEx, which MinGW's headers declare only for a later Windows 10 than they are told.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames the file `handle` over whatever goes by `path`, in one step, as POSIX's rename does: the
// name never stands for nothing. Windows 10 1709 and later, on NTFS.
bool RenameOver(HANDLE handle, const std::wstring& path) {
  std::string buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t), '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  path.copy(rename->FileName, path.size());
  return sys::SetFileInformationByHandle(handle, kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size())) != 0;
}

// Whether the file `old`, which was under the name, is the one a rename over the name took out: no
// name of it is left.
bool TakenOut(HANDLE old) {
  FILE_STANDARD_INFO standard;
  return sys::GetFileInformationByHandleEx(old, FileStandardInfo, &standard, sizeof standard) &&
         (standard.DeletePending || standard.NumberOfLinks == 0);
}

}  // namespace

bool RenameOverRefused(unsigned long error) {
  // What a system without the call (ERROR_INVALID_PARAMETER: an unknown class or flag), or a file
  // system without POSIX semantics (FAT, exFAT, a network share) answers. Any other failure, such
  // as a denied access or a sharing violation, is the file's own and stops the replace.
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

namespace {

// Once the new file has the name at `target`: the name made durable, with the file that has it, and
// the old file `old` removed from `backup`, before the swap's record goes. Where the file cannot be
// opened for the flush (another program opened it meanwhile without sharing its writing), or the old
// one stays, the record stays, for the next walk, which finds the swap complete. `outcome` is what
// the swap came to.
SwapOutcome Settle(SwapRecord& record, const std::wstring& target, const std::wstring& backup, const FileId& old,
                   SwapOutcome outcome) {
  const UniqueHandle file = OpenPath(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!file.Valid()) {
    record.Keep();
  } else if (!SyncFile(file.Get())) {
    record.Keep();
    return Failed(Failure{FailureKind::kWrite, {}, 0});
  }
  if (!RemoveIfStill(backup, old)) record.Keep();
  return outcome;
}

// The swap of the new file `temp` for the old one that `source` holds, as it is to be recorded, with
// the old file going to `backup`; nothing where the new file cannot say, with the system's error set.
// Asked of the new file's handle in the calls that cost nothing, without its volume, which it shares
// with the old one.
std::optional<Swap> SwapOf(const TempFile& temp, const SourceFile& source, const std::string& backup) {
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  if (!sys::GetFileInformationByHandleEx(temp.Handle(), FileBasicInfo, &basic, sizeof basic) ||
      !sys::GetFileSizeEx(temp.Handle(), &size)) {
    return std::nullopt;
  }
  return Swap{source.Ref().name, backup, temp.Name(), SwappedFileOf(source.Status()),
              SwappedFile{temp.Id(), basic.CreationTime.QuadPart}, static_cast<std::uint64_t>(size.QuadPart),
              basic.ChangeTime.QuadPart};
}

// Puts the new file in the old one's place by a rename, where the system's replace failed having
// changed nothing, as it may on a path or a file system that it does not take. The old file is
// opened first, so that only the file that was read can go, and the new one is renamed over it in
// one step; where the system refuses that, in two: the old file is moved aside through its handle to
// the name that `record` gives it, the new one takes its name, and the old one is removed. A failure
// in between puts the old one back, or, where that fails too, says where it is. The new file keeps
// the attributes given to it, and takes the folder's security, as any new file does. The record,
// made before the replace, is made again where the replace changed the files since.
SwapOutcome RenameIn(TempFile& temp, const SourceFile& source, std::optional<SwapRecord>& record) {
  const FileRef& file = source.Ref();
  const std::wstring target = PathIn(file.folder, file.name);
  const UniqueHandle old = OpenPath(target, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE);
  FileStatus status;
  if (!old.Valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return Failed(InUse(file.path));
    return Failed(Changed(file.path));
  }
  if (!StatusOf(old.Get(), status) || !source.IsTheFile(status)) return Failed(Changed(file.path));

  // Writing too, so that its name is flushed once it has the file's.
  const UniqueHandle made = OpenPath(temp.Path(), DELETE | SYNCHRONIZE | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE);
  FileStatus made_status;
  if (!made.Valid() || !StatusOf(made.Get(), made_status) || FileId{made_status.volume, made_status.file} != temp.Id()) {
    return Failed(ReplaceFailed(file.path, ::GetLastError()));
  }
  if (!Records(record->Recorded(), status, made_status)) {
    const Swap swap{file.name, record->Recorded().aside, temp.Name(), SwappedFileOf(status), SwappedFileOf(made_status),
                    made_status.size, made_status.changed};
    record.reset();
    record.emplace(file.folder, swap, file.path);
    if (const std::optional<Failure>& failed = record->Failed()) return Failed(*failed);
  }
  if (RenameOver(made.Get(), target)) {
    temp.Gone();
    // Only where another program put a file under the name in the instant between the look and the
    // rename: that file is gone, and this is not done.
    if (!TakenOut(old.Get())) {
      record->Keep();
      return Failed(Changed(file.path));
    }
    FILE_DISPOSITION_INFO remove{TRUE};
    sys::SetFileInformationByHandle(old.Get(), FileDispositionInfo, &remove, sizeof remove);
    if (!SyncFile(made.Get())) {
      record->Keep();
      return Failed(Failure{FailureKind::kWrite, {}, 0});
    }
    return {};
  }
  if (const DWORD error = ::GetLastError(); !RenameOverRefused(error)) return Failed(ReplaceFailed(file.path, error));

  // Between the two renames no file goes by the name: the record beside it lets the next walk finish
  // the swap after a kill there. Once either rename moved a file, it goes only with the swap complete
  // and durable; a swap that failed half way leaves it for the next walk to settle.
  const std::string& aside = record->Recorded().aside;
  if (!RenameTo(old.Get(), PathIn(file.folder, aside))) return Failed(ReplaceFailed(file.path, ::GetLastError()));
  if (!RenameTo(made.Get(), target)) {
    const DWORD error = ::GetLastError();
    record->Keep();
    if (!RenameTo(old.Get(), target)) {
      return Failed(ReplaceFailed(file.path, error), KeepAside(file.folder, aside, FileId{status.volume, status.file}));
    }
    return Failed(ReplaceFailed(file.path, error));
  }
  temp.Gone();
  // The record goes only once the new file's name is on the disk: where it cannot be made so, it
  // stays, with the old file aside, for the next walk, which finds the swap complete.
  if (!SyncFile(made.Get())) {
    record->Keep();
    return Failed(Failure{FailureKind::kWrite, {}, 0});
  }
  FILE_DISPOSITION_INFO remove{TRUE};
  // An old file that stays aside is the next walk's to remove, by its record.
  if (!sys::SetFileInformationByHandle(old.Get(), FileDispositionInfo, &remove, sizeof remove)) record->Keep();
  return {};
}

}  // namespace

struct FileReplacer::State {
  TempNames names;
};

namespace {

// After a replace that failed with `error`: finds where the old file and the new one are, puts the
// file's text, old or new and whole, back under its name, and tells of the failure. Where neither can
// take the name again, the failure says where the text is, and nothing that holds it is removed.
// A replace that changed nothing and may have failed over the path alone is done by renames. Once
// the replace moved a file, its record stays for the next walk to settle, but where the new file
// has the name durably and the old one is gone.
SwapOutcome AfterFailedReplace(TempFile& temp, const SourceFile& source, std::optional<SwapRecord>& record,
                               const std::wstring& backup, const std::string& backup_name, DWORD error) {
  const FileRef& file = source.Ref();
  const FileId old_id{source.Status().volume, source.Status().file};
  const std::wstring target = PathIn(file.folder, file.name);
  const std::optional<FileId> at_name = IdAt(target);

  if (at_name == old_id) {  // the old file never left: nothing changed
    if (HeldByAnother(error)) return Failed(InUse(file.path));
    if (error == ERROR_ACCESS_DENIED) return Failed(ReplaceFailed(file.path, error));
    return RenameIn(temp, source, record);
  }
  if (at_name == temp.Id()) {  // the new file took the name after all; the failure came after that
    temp.Gone();
    return Settle(*record, target, backup, old_id, Failed(ReplaceFailed(file.path, error)));
  }
  record->Keep();
  if (IdAt(backup) == old_id) {  // the old file went aside and the new one did not come in
    if (!at_name && PutBack(backup, old_id, target)) return Failed(ReplaceFailed(file.path, error));
    return Failed(ReplaceFailed(file.path, error), KeepAside(file.folder, backup_name, old_id));
  }
  // The old file is nowhere: the new text is what is left of the file.
  if (IdAt(temp.Path()) == temp.Id()) {
    temp.Gone();
    if (!at_name && PutBack(temp.Path(), temp.Id(), target)) return Failed(ReplaceFailed(file.path, error));
    return Failed(ReplaceFailed(file.path, error), KeepAside(file.folder, temp.Name(), temp.Id()));
  }
  return Failed(ReplaceFailed(file.path, error));
}

// The new file, beside the old one under a name of its own from the start.
class Win32NewFile final : public NewFile {
 public:
  Win32NewFile(const Folder& folder, TempNames& names)
      : temp_(folder, names), names_(names), error_(temp_.Valid() ? 0 : static_cast<int>(::GetLastError())) {}

  int Error() const override { return error_; }
  NativeHandle Handle() const override { return temp_.Handle(); }
  Step GiveBeforeContent(const SourceFile& /*source*/) override { return Step::Done(); }
  // After the content: the file call before the last look is then the attributes' where the file has
  // some, as it is the write's where it has none.
  Step GiveAfterContent(const SourceFile& source) override {
    if (!CarryAttributes(temp_, source.Status())) return Step::Failed(ReplaceFailed(source.Ref().path, ::GetLastError()));
    return Step::Done();
  }
  void StartToDisk() override {}

  // The replace or the renames may reach the disk before the new file's bytes, which a power cut
  // would then leave cut or empty under the name, the old text gone. Flushed at once, on the
  // caller's thread, so that what is left to wait for is only the answer.
  bool BeginDurable() override { return synced_ = SyncFile(temp_.Handle()); }
  bool MakeDurable() override { return synced_; }
  bool DurableTogether() const override { return true; }

  // It has had its name from the start, and is let go of only by the swap.
  std::optional<Failure> GiveName(const FileRef& /*file*/) override { return std::nullopt; }
  std::optional<Failure> Close() override { return std::nullopt; }

  // The replace gives the new file the old one's security, its other data streams and its creation
  // time, and takes its name, while the old one is still held: no other program can write it until
  // it is gone. It opens the new file sharing nothing, so this program's handle goes only now. It
  // moves the old file to the backup name before the new one to the file's, and a kill between the
  // two would leave no file under the name: the swap's record, on the disk before the replace,
  // names all three for the next walk, which finishes or undoes it. So does it for a walk that
  // meets the new file in the moment between its handle's close and the replace: a record that a
  // running swap holds keeps every temporary beside it from being taken for a leftover.
  SwapOutcome SwapIn(const SourceFile& source) override {
    const FileRef& file = source.Ref();
    const std::wstring target = PathIn(file.folder, file.name);
    const std::string backup_name = names_.Next();
    const std::wstring backup = PathIn(file.folder, backup_name);
    const std::optional<Swap> swap = SwapOf(temp_, source, backup_name);
    if (!swap) return Failed(ReplaceFailed(file.path, ::GetLastError()));
    std::optional<SwapRecord> record(std::in_place, file.folder, *swap, file.path);
    if (const std::optional<Failure>& failed = record->Failed()) return Failed(*failed);
    temp_.Close();
    if (!ReplaceKeepingOld(target, temp_.Path(), backup)) {
      return AfterFailedReplace(temp_, source, record, backup, backup_name, ::GetLastError());
    }
    temp_.Gone();
    return Settle(*record, target, backup, FileId{source.Status().volume, source.Status().file}, {});
  }

  // Its swap looks at what it takes out itself.
  bool OutIsAsRead(const SourceFile& /*source*/) override { return true; }
  void RemoveOut() override {}
  int SwapBack(const FileRef& /*file*/) override { return 0; }

  std::string KeepOut(const FileRef& /*file*/) override { return temp_.Name(); }

 private:
  TempFile temp_;
  TempNames& names_;
  const int error_;
  bool synced_ = false;
};

}  // namespace

std::unique_ptr<NewFile> MakeNewFile(FileReplacer::State& state, const SourceFile& source) {
  return std::make_unique<Win32NewFile>(source.Ref().folder, state.names);
}

// The replace would take a read-only file's place like any other's: the attribute is the file's own
// refusal.
bool NobodyMayWrite(const FileStatus& status) { return (status.attributes & FILE_ATTRIBUTE_READONLY) != 0; }

// The replace asks the file's own access itself.
int WriteRefused(const FileReplacer::State& /*state*/, const FileRef& /*file*/) { return 0; }

// The running program cannot be written on Windows either; the system's word for that.
int ProtectedFileError() { return ERROR_SHARING_VIOLATION; }

FileReplacer::FileReplacer() : state_(std::make_unique<State>()), protected_(OwnExecutable()) {}

FileReplacer::~FileReplacer() = default;

}  // namespace platform
