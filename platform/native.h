// The system's own types that the interface headers of platform/ hold in their private parts: the
// handle of an open file or folder, a file's status as the system gives it, and what separates the
// parts of a path. Each system's backend defines them; this is the one place that picks the backend.
#pragma once

#if defined(_WIN32)
#include "platform/win32/native.h"
#else
#include "platform/posix/native.h"
#endif
