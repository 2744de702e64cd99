// What both window backends must show of a walk, checked from what the test program's child printed
// (see RunTrace and RunClosedMidWalk in each window test): the same expectations for Qt and for
// Win32. The child runs under a hand clock (tests/support/hand_clock.h), so the window hears of the
// walk only when the child moves that clock, and the walk is held right before it puts its
// kHeldAtFile-th file in place, so that the child moves the clock, or closes the program, while the
// walk is at that file. Nothing needs to outlast anything, so the tree is small.
#pragma once

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace test {

// The files of the walk, and the one it is held at, counted from 1 in the order it visits them:
// some before it, so that the status has a count to show, and many after it, so that a walk that
// went on shows.
inline constexpr int kWalkFiles = 40;
inline constexpr long kHeldAtFile = 9;

// The tree of such a walk: kWalkFiles files, "a\nb" each, spread over four folders d0 to d3.
// Returns their paths below the tree in the order the walk visits them.
std::vector<std::string> FilesToWalk(TempTree& tree);

// The rate limit where it is made: work beside the window reports its progress on the ticks of a
// ticker of a tenth of a second, never between them, and its end at once. Checked on the
// BackgroundWork itself, under a hand clock, with work the check holds until it lets go.
void ExpectProgressAtMostTenTimesASecond();

// Checks a child's trace of one walk over `files` started by Enter on Make files readable: the
// status shows 0 at the press, exactly the files before kHeldAtFile at the one tick while the walk
// was held there, and ends in "Done. Try out!"; a second press before the window has heard of the
// walk's end starts nothing; the focus waits on Close meanwhile and comes back to the button; Tab
// reaches the field (`field`, as FocusName names it) and Space presses the button again.
void ExpectTraceOfAWalk(const std::string& output, const std::vector<std::string>& files, const std::string& field);

// Checks the tree after a walk over `files` that was told to end while it was held at kHeldAtFile:
// the held file and every one before it are new, every one after it old, and no temporary is left in
// the four folders.
void ExpectWalkEndedAtTheHeldFile(const TempTree& tree, const std::vector<std::string>& files);

// Checks the tree and a child's output after the program was closed while the walk over `files` was
// held at kHeldAtFile, once the clock had moved a tick, and the walk was let go only then: the
// status showed the files before it, the window went at once, and the walk ended at the held file
// (ExpectWalkEndedAtTheHeldFile). The child waits for the walk's end before the window's loop may
// end, so a walk that went on past the held file shows whatever the machine's speed. The program's
// exit code is the caller's to check.
void ExpectAWalkClosedMidWay(const TempTree& tree, const std::string& output, const std::vector<std::string>& files);

}  // namespace test
