// The status line's text while a walk runs: what it is doing, and how many files it has rewritten.
#pragma once

#include <cstddef>
#include <string>

namespace shell {

// "Rewriting... 1,234": digits in groups of three, the same in every language the system speaks,
// since the window's other texts are English too.
std::string WalkStatus(std::size_t rewritten);

// A number as WalkStatus shows it: "1,234".
std::string GroupedCount(std::size_t count);

}  // namespace shell
