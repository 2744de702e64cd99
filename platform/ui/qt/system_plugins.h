// Where Qt may load its plugins from: only where Qt itself is installed, never the program's own
// folder. Qt searches the folder of the executable for plugins by default (platforms/,
// platformthemes/, imageformats/, styles/ and the rest) and reads a qt.conf there that says where
// its plugins are; this program stands at the top of a tree that others may write into, so either
// would run their code as this user.
#pragma once

namespace platform {

class SystemPluginsOnly {
 protected:
  // Before the QApplication is made, since it loads the platform's plugins while it is made. Ends
  // the program with a message when a qt.conf stands beside it: nothing this program ships needs
  // one, and Qt would take its paths from it.
  SystemPluginsOnly();
};

}  // namespace platform
