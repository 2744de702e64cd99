// The rewrite of one file: its line breaks become CR LF, in place, under the same path.
#pragma once

#include <string>

#include "platform/text_lines.h"

namespace files {

// Loads the file into `lines` and saves it back, through the text field that the window lends for
// it; `lines` keeps the rewritten text afterwards. Failures are raised to the caller as they come.
void RewriteLineBreaks(const std::string& path, platform::TStrings& lines);

}  // namespace files
