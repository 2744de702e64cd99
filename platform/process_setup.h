// What the program sets for the whole process, once, before anything else runs: the dispositions
// and limits that every later file operation relies on, never changed in passing by one of them.
#pragma once

namespace platform {

// Called once at start-up, by the program and by each test binary, before any other thread starts.
void SetUpProcess();

}  // namespace platform
