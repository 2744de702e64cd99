// The rewrite of one file: its line breaks become CR LF, in place, under the same name.
#pragma once

#include <string>

#include "platform/file_read.h"
#include "platform/replace_stage.h"
#include "platform/text_lines.h"

namespace files {

// What became of a file.
enum class Rewrite {
  kRewritten,
  kNotText,     // no 8-bit text (a NUL byte, a UTF-16 or UTF-32 mark): left as it was, which the user is told
  kPassedOver,  // no file of anyone's (a device, a pipe, a setting of the kernel's): never opened
};

// Loads the file into `lines` and saves it back, through the text field that the window lends for
// it; `lines` keeps the rewritten text afterwards. Failures are raised to the caller as they come.
// A file that is not rewritten is left as it was, and `lines` keeps the text it had.
Rewrite RewriteLineBreaks(const platform::FileRef& file, platform::TStrings& lines);

// The same for a walk's file, `file` as `stage` gave it: kRewritten says that it went to the stage,
// which puts it in place later, or drops it (see platform::ReplaceStage).
Rewrite RewriteLineBreaks(const platform::FileRef& file, platform::TStrings& lines, platform::ReplaceStage& stage);

// The same for a file known only by its full path: reached through the folder that the path names.
// True when it was rewritten.
bool RewriteLineBreaks(const std::string& path, platform::TStrings& lines);

}  // namespace files
