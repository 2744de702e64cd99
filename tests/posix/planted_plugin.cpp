#include "planted_plugin.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Runs as the library is loaded, before Qt asks the plugin anything: as a planted library would.
__attribute__((constructor)) void LeaveMark() {
  if (const char* mark = std::getenv("TAVROLIN_PLANTED_MARK")) {
    if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
  }
}

}  // namespace
