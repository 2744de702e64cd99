#include "platform/ui/qt/system_plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "platform/program_path.h"

namespace platform {
namespace {

// The plugin paths as Qt would take them with `folder` among them, the one way to have Qt take the
// program's folder out again: it adds that folder itself once the application is made, and takes out
// only what it had among its own paths before and was set aside since. QT_PLUGIN_PATH is how a
// folder becomes one of its own; the caller's value comes back once Qt has read it.
QStringList PathsWithout(const QString& folder) {
  const char* caller = std::getenv("QT_PLUGIN_PATH");
  const std::optional<std::string> kept = caller != nullptr ? std::optional<std::string>(caller) : std::nullopt;
  ::setenv("QT_PLUGIN_PATH", QFile::encodeName(folder).constData(), 1);
  QStringList paths = QCoreApplication::libraryPaths();
  if (kept) {
    ::setenv("QT_PLUGIN_PATH", kept->c_str(), 1);
  } else {
    ::unsetenv("QT_PLUGIN_PATH");
  }
  paths.removeAll(folder);
  return paths;
}

}  // namespace

SystemPluginsOnly::SystemPluginsOnly() {
  std::string program;
  try {
    program = ProgramPath();
  } catch (const std::exception&) {
    return;  // nothing is walked then either; Qt's own look at the folder is taken out once it is made
  }
  const QString folder = QFileInfo(QFile::decodeName(QByteArray::fromStdString(program))).canonicalPath();
  if (QFileInfo::exists(folder + "/qt.conf")) {
    std::fprintf(stderr,
                 "tavrolin: %s/qt.conf would tell Qt where to load its libraries from, inside the tree "
                 "that is to be rewritten; the program does not start beside one.\n",
                 QFile::encodeName(folder).constData());
    std::exit(1);
  }
  QCoreApplication::setLibraryPaths(PathsWithout(folder));
}

}  // namespace platform
