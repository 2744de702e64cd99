// <windows.h> as the backend takes it: without the macros min and max, which break the standard
// library, and without the parts of the API that files never need.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
