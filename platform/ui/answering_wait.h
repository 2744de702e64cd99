// A wait of the window's thread for another thread, such as the end of work beside the window:
// the other thread sets it, once what is awaited has happened, and the window's thread waits until
// then. Each toolkit's backend declares it with the same members, for platform/ui to use alike:
//   AnsweringWait(); Set(), from any thread; Reset(); Wait(), on the window's thread, which returns
//   once Set was called since the last Reset (at once, if it was).
// On Windows the window answers its messages meanwhile, as the message loop does, so that neither
// the system nor the user takes it for hung; on Linux the wait is a plain one.
#pragma once

#if defined(_WIN32)
#include "platform/ui/win32/answering_wait.h"
#else
#include "platform/ui/qt/answering_wait.h"
#endif
