#include "platform/ui/qt/application.h"

#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>

#include <algorithm>

#include "platform/ui/background_work.h"
#include "platform/ui/qt/controls.h"

namespace platform {

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), end_signal_(std::make_unique<QSocketNotifier>(EndSignals::Fd(), QSocketNotifier::Read)) {
  // Where the system did not tell the program's folder, Qt may have found it by another way.
  removeLibraryPath(applicationDirPath());
  QObject::connect(end_signal_.get(), &QSocketNotifier::activated, [this] {
    EndSignals::Take();
    Terminate();
  });
}

TApplication::~TApplication() = default;

TApplication& TApplication::Instance() { return *static_cast<TApplication*>(QCoreApplication::instance()); }

void TApplication::Initialize() {
  // The main form decides when the program ends, not the last window: a failure box left open must
  // not keep it alive, and closing one must not end it.
  setQuitOnLastWindowClosed(false);
  // The icon that the Windows build carries, at each size drawn for Linux, built into the executable:
  // the window shows it on every desktop, with nothing installed beside it.
  QIcon icon;
  for (const QString& file : QDir(":/icons").entryList()) icon.addPixmap(QPixmap(":/icons/" + file));
  setWindowIcon(icon);
  // The name of the desktop file shipped with the download (tavrolin.desktop): a Wayland desktop
  // ties the window to its launcher, and takes the name and icon from it, by this name.
  setDesktopFileName("tavrolin");
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  setApplicationDisplayName(QString::fromStdString(title));
}

void TApplication::Adopt(std::unique_ptr<TForm> form) { forms_.push_back(std::move(form)); }

void TApplication::Run() {
  if (TForm* main = MainForm()) main->show();
  exec();
  EndWork();
}

void TApplication::AddWork(BackgroundWork& work) { works_.push_back(&work); }

void TApplication::RemoveWork(BackgroundWork& work) { std::erase(works_, &work); }

void TApplication::EndWork() {
  while (!works_.empty()) works_.back()->End();
}

void TApplication::Terminate() {
  // The loop may take a while to end; the work must not go on meanwhile.
  for (BackgroundWork* work : works_) work->RequestStop();
  quit();
}

void TApplication::HandleException(const std::exception& failure) { ShowFailure(FailureText(failure)); }

void TApplication::ShowException(const std::string& message) { ShowFailure(FailureText(message)); }

namespace {

// A modal box with one OK button over `owner`: on Wayland a box without a parent opens apart from
// the window, as a window of its own, and is not attached to it.
void ShowBox(QMessageBox::Icon icon, const std::string& title, const std::string& text, TForm* owner) {
  QMessageBox box(icon, QString::fromStdString(title), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok, owner);
  // A path in the message is shown as it stands, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

void TApplication::ShowFailure(const std::string& text) { ShowBox(QMessageBox::Critical, title_, text, MainForm()); }

void TApplication::ShowInformation(const std::string& message, TForm* owner) {
  ShowBox(QMessageBox::Information, title_, message, owner);
}

}  // namespace platform
