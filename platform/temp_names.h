// Names for this process's temporary files, unlike any other process's or any earlier one's: the
// process's number with a serial that starts from the clock, since wine starts its process numbers
// again with every server, so the number alone would not do.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class TempNames {
 public:
  TempNames();
  std::string Next();

 private:
  std::uint64_t process_;
  std::uint64_t serial_;
};

// This process's number as the system counts it, in the backend.
std::uint64_t ThisProcessNumber();

}  // namespace platform
