// What both window backends must show of a long walk, checked from what the test program's child
// printed (see RunTrace in each window test): the same expectations for Qt and for Win32. The child
// runs under a hand clock (platform/ui/hand_clock.h), so the window hears of the walk only when the
// child moves that clock; where the system lets the test hold the walk at a given file, the child
// moves it while the walk is held there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace test {

// Files enough for a walk of some thousands of steps: `count` of them, "a\nb" each, spread over
// four folders d0 to d3. Returns their paths below the tree.
std::vector<std::string> ManyFiles(TempTree& tree, int count);

// The rate limit where it is made: work beside the window reports its progress on the ticks of a
// ticker of a tenth of a second, never between them, and its end at once. Checked on the
// BackgroundWork itself, under a hand clock, with work the check holds until it lets go.
void ExpectProgressAtMostTenTimesASecond();

// Checks a child's trace of one walk over `files` started by Enter on Make files readable: the
// status counts up from 0 and ends in "Done. Try out!"; a second press before the window has heard
// of the walk's end starts nothing; the focus waits on Close meanwhile and comes back to the button;
// Tab reaches the field (`field`, as FocusName names it) and Space presses the button again. With
// `held_after`, the walk was held after that many files while the clock moved a tick: the status
// showed exactly that count in between.
void ExpectTraceOfAWalk(const std::string& output, const std::vector<std::string>& files, const std::string& field,
                        std::optional<long> held_after);

// Checks the tree and a child's output after the program was closed as soon as the walk over `files`
// showed progress: the window went at once, every file is old or new, some of each, and no
// temporary is left in the four folders. The program's exit code is the caller's to check.
void ExpectAWalkClosedMidWay(const TempTree& tree, const std::string& output, const std::vector<std::string>& files);

}  // namespace test
