/*
 * Builds and recognizes the names this program gives its redo records, swap records, temporaries
 * and kept copies, each a fixed stem followed by decimal numbers. OwnNameOf sorts any folder entry
 * into one of these kinds or none.
 */
#include <algorithm>

#include "platform/own_names.h"
#include "platform/redo_record.h"

namespace platform {
namespace {

constexpr char kStem[] = ".tavrolin-redo-";
constexpr char kSwapStem[] = ".tavrolin-swap-";
constexpr char kTempStem[] = ".tavrolin-";
constexpr char kTempSuffix[] = ".tmp";
constexpr char kKeptStem[] = ".tavrolin-kept-";

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is `stem`, a number, maybe "-" and another, and the part's ending or none.
bool IsRecordName(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return false;
  name.remove_prefix(stem.size());
  // The sizeof includes the terminating NUL, hence the minus one.
  if (name.ends_with(kRedoPartSuffix)) name.remove_suffix(sizeof kRedoPartSuffix - 1);
  const std::size_t dash = name.find('-');
  // ".tavrolin-redo-12-7.part" leaves "12-7", and both sides are digits; "12-" fails because the
  // empty text after the dash is no number.
  return Digits(name.substr(0, dash)) && (dash == std::string_view::npos || Digits(name.substr(dash + 1)));
}

}  // namespace

std::string RedoRecordName(std::uint64_t file, std::uint64_t other) {
  // An `other` of 0 gives the plain name, so 12 gives ".tavrolin-redo-12".
  return kStem + std::to_string(file) + (other == 0 ? std::string() : '-' + std::to_string(other));
}

bool IsRedoRecordName(std::string_view name) { return IsRecordName(name, kStem); }

std::string SwapRecordName(std::uint64_t file) { return kSwapStem + std::to_string(file); }

bool IsSwapRecordName(std::string_view name) { return IsRecordName(name, kSwapStem); }

std::string TemporaryName(std::uint64_t process, std::uint64_t serial) {
  return kTempStem + std::to_string(process) + '-' + std::to_string(serial) + kTempSuffix;
}

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with(kTempStem) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(sizeof kTempStem - 1);
  name.remove_suffix(sizeof kTempSuffix - 1);
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && Digits(name.substr(0, dash)) && Digits(name.substr(dash + 1));
}

std::string KeptCopyName(std::string_view own) {
  // The min keeps a name shorter than the stem from being over-cut; ".tavrolin-redo-12" becomes
  // ".tavrolin-kept-redo-12".
  own.remove_prefix(std::min(own.size(), sizeof kTempStem - 1));
  return kKeptStem + std::string(own);
}

OwnName OwnNameOf(std::string_view name) {
  if (IsRedoRecordName(name) || IsSwapRecordName(name)) return OwnName::kRecord;
  if (IsTemporaryName(name)) return OwnName::kTemporary;
  if (name.starts_with(kKeptStem)) {
    // A temporary or a record set aside under the name KeptCopyName gave it.
    const std::string was = kTempStem + std::string(name.substr(sizeof kKeptStem - 1));
    // A rebuilt name that is a record's part does not count as a kept copy.
    if (IsTemporaryName(was) || (IsRedoRecordName(was) && !was.ends_with(kRedoPartSuffix))) return OwnName::kKeptCopy;
  }
  return OwnName::kNone;
}

}  // namespace platform
