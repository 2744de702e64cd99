/*
 * Gives temporary file names from the process number and a serial that counts up on each Next.
 */
#include "platform/temp_names.h"

#include <chrono>

#include "platform/redo_record.h"

namespace platform {

// The serial starts at the steady clock's count.
TempNames::TempNames()
    : process_(ThisProcessNumber()),
      serial_(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {}

std::string TempNames::Next() { return TemporaryName(process_, serial_++); }

}  // namespace platform
