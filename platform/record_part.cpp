/*
 * Makes a record's part as a new file beside its file, and removes it again on destruction unless
 * RenameTo gave it another name first. A part already under that name is removed and made anew
 * only when PartOfOurs finds it is this user's alone, held by no write, and either empty and
 * sealed or begun with the given magic.
 */
#include "platform/record_part.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/system_error.h"

namespace platform {

bool TrustedRecord(const FileShape& shape) { return shape.regular && shape.links == 1 && shape.ours_alone; }

bool PartOfOurs(const Folder& folder, const std::string& name, std::string_view magic) {
  const UniqueHandle part = OpenInFolder(folder, name, false);
  FileShape shape;
  if (!part.Valid() || !ShapeOf(part.Get(), shape) || !TrustedRecord(shape) || PartHeldByAWrite(part.Get())) return false;
  std::vector<char> begun(magic.size());
  // An empty sealed part is accepted without a read, since a kill right after it was made leaves
  // nothing to compare.
  return (shape.size == 0 && shape.sealed) ||
         (ReadAt(part.Get(), begun.data(), begun.size(), 0) && std::memcmp(begun.data(), magic.data(), magic.size()) == 0);
}

RecordPart::RecordPart(const Folder& folder, std::string name, std::string_view magic)
    : folder_(folder), name_(std::move(name)) {
  Create();
  // A part that a kill left, found before the walk came to this folder's listing.
  if (!handle_.Valid() && IsTaken(error_) && PartOfOurs(folder_, name_, magic)) {
    // Anything else under the name stays, and the part is left invalid with its error kept for the
    // caller.
    RemoveFromFolder(folder_, name_);
    Create();
  }
}

RecordPart::~RecordPart() {
  if (!handle_.Valid()) return;
  handle_.Reset();
  RemoveFromFolder(folder_, name_);
}

UniqueHandle RecordPart::RenameTo(const std::string& name) {
  if (!RenameNoReplace(folder_, name_, name)) return UniqueHandle();
  // Moving the handle out leaves handle_ invalid, so the destructor no longer removes the file now
  // under its new name.
  return std::move(handle_);
}

void RecordPart::Create() {
  handle_ = CreateNewFile(folder_, name_);
  error_ = handle_.Valid() ? 0 : LastSystemError();
}

}  // namespace platform
