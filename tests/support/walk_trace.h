// What both window backends must show of a long walk, checked from what the test program's child
// printed (see RunTrace in each window test): the same expectations for Qt and for Win32.
#pragma once

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace test {

// Files enough for a walk that lasts several tenths of a second: `count` of them, "a\nb" each,
// spread over four folders d0 to d3. Returns their paths below the tree.
std::vector<std::string> ManyFiles(TempTree& tree, int count);

// Checks a child's trace of one walk over `files` started by Enter on Make files readable: the
// status counts up from 0, at most ten times a second, and ends in "Done. Try out!"; a second press
// during the walk starts nothing; the focus waits on Close meanwhile and comes back to the button;
// Tab reaches the field (`field`, as FocusName names it) and Space presses the button again.
void ExpectTraceOfAWalk(const std::string& output, const std::vector<std::string>& files, const std::string& field);

// Checks the tree and a child's output after the program was closed as soon as the walk over `files`
// showed progress: the window went at once, every file is old or new, some of each, and no
// temporary is left in the four folders. The program's exit code is the caller's to check.
void ExpectAWalkClosedMidWay(const TempTree& tree, const std::string& output, const std::vector<std::string>& files);

}  // namespace test
