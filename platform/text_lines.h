// TStrings: the lines of a multi-line text field, held as one byte text, with the load and save that
// rewrite a file's line breaks. The text's line breaks are CR LF once loaded; its lines are what lies
// between them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/adjusted_file.h"
#include "platform/content.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"

namespace platform {

class ReplaceStage;

// What a load found at a file's name.
enum class Loaded {
  kText,      // its text is the field's, and the file is held for the save
  kNotText,   // no 8-bit text (a NUL byte, a UTF-16 or UTF-32 mark): it was only read
  kNoFile,    // no file of anyone's (a device, a pipe, a setting of the kernel's): nothing was opened
};

// A load's outcome, and for a text the file, held.
struct LoadedFile {
  Loaded loaded;
  std::optional<SourceFile> file;
};

// How a text field takes a large file: a file of up to `whole_up_to` bytes is loaded whole into
// the field; a larger one goes from the file into its replacement in `pieces`, and the field holds
// no text of it (see TStrings).
struct Streaming {
  std::size_t whole_up_to = std::size_t{16} << 20;
  Pieces pieces;
};

class TStrings {
 public:
  // The most a text field takes: the largest text a 32-bit length can count, less its terminator.
  static constexpr std::size_t kDefaultCapacity = 2'147'483'646;

  explicit TStrings(std::size_t capacity = kDefaultCapacity, Streaming streaming = {});

  // The text of the file last loaded, or the text last set. After a file larger than the streaming
  // bound it is empty: that file's text was never held whole, but read and adjusted in pieces twice,
  // once when it was loaded and again as it was saved, so that its size costs no memory.
  std::string_view Text() const { return text_; }
  // Raises EInvalidOperation, keeping the old text, when `text` is longer than the capacity.
  void SetText(std::string text);

  // Makes the file's bytes the text, with every line break adjusted to CR LF, and returns the file,
  // held for the save that replaces it. A file larger than the streaming bound is read through in
  // pieces instead, which finds all that loading it whole would (a NUL byte, a text over the
  // capacity), and is saved from itself, adjusted again piece by piece. Raises EFOpenError (no file,
  // not a regular file, a link, no access, in use by a writer), EReadError (a read failing part way)
  // or EInvalidOperation (more than the capacity, checked before reading when the file is larger
  // already). On a failure the text stays as it was.
  // A file that holds a NUL byte is not 8-bit text, and a field would cut it at the NUL; nor is one
  // that opens with a UTF-16 or UTF-32 byte order mark, whose breaks are no single bytes: no file is
  // returned, the text stays as it was, and the file was only read, never opened for writing. What
  // is no file of anyone's (SourceFile::Open) is not even opened.
  LoadedFile LoadFromFile(const FileRef& file);
  // The same for a walk's file, which `stage` gave (ReplaceStage::Next), and that it is told of
  // before the file is read, so that the files waiting there never wait through a long read.
  LoadedFile LoadFromFile(const FileRef& file, ReplaceStage& stage);

  // Replaces the content of the file that was loaded with the text, or, for a file loaded in pieces,
  // with its adjusted bytes; see FileReplacer::Replace for what may fail and how the file is kept
  // whole.
  void SaveToFile(SourceFile& file);
  // The same for a walk's file, which waits in `stage` with the files before and after it until they
  // are made durable together and put in place in turn; see ReplaceStage.
  void SaveToFile(SourceFile&& file, ReplaceStage& stage);

  // The replacer that saves go through, for callers that protect another file than this program.
  FileReplacer& Replacer() { return replacer_; }

 private:
  // LoadFromFile, telling `stage`, where there is one, of the file before it is read.
  LoadedFile Load(const FileRef& file, ReplaceStage* stage);

  // Puts the adjusted `raw` into `out`, or raises EInvalidOperation when it is over the capacity.
  // False when `raw` is no 8-bit text (a NUL byte, a wide text's mark).
  bool Adjust(const std::string& raw, std::string& out) const;

  // Looks through the large file that `source` holds: whether it is text, which is then the text to
  // save. Raises as LoadFromFile does.
  bool Scan(SourceFile& source);

  std::size_t capacity_;
  Streaming streaming_;
  std::string text_;
  // What the large file loaded last came to, when the text to save is that file's, adjusted.
  std::optional<ScannedText> scanned_;
  // The raw bytes of the file being loaded, and the adjusted text being made, which becomes the text
  // only when it is whole. Both are kept between loads so that a walk over many small files
  // allocates once; they are let go after a large file.
  std::string raw_;
  std::string next_;
  FileReplacer replacer_;
};

}  // namespace platform
