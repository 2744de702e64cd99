// The rewrite of one file: its line breaks become CR LF, in place, under the same name.
#pragma once

#include <string>

#include "platform/file_read.h"
#include "platform/text_lines.h"

namespace files {

// Loads the file into `lines` and saves it back, through the text field that the window lends for
// it; `lines` keeps the rewritten text afterwards. Failures are raised to the caller as they come.
// False for a file that is not text (it holds a NUL byte): it is left as it was, and `lines` keeps
// the text it had.
bool RewriteLineBreaks(const platform::FileRef& file, platform::TStrings& lines);

// The same for a file known only by its full path: reached through the folder that the path names.
bool RewriteLineBreaks(const std::string& path, platform::TStrings& lines);

}  // namespace files
