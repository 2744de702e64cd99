// The application object: one per program, over QApplication. It owns the forms, runs the message
// loop, and is where every failure that an event handler lets go ends up: in a modal box.
#pragma once

#include <QApplication>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/failure_text.h"
#include "platform/ui/qt/end_signals.h"
#include "platform/ui/qt/system_plugins.h"

class QSocketNotifier;

namespace platform {

class BackgroundWork;
class TForm;

// The end signals come first, so that they are held back before Qt starts a thread of its own; then
// where Qt may load plugins from, before it loads the first.
class TApplication : private EndSignals, private SystemPluginsOnly, public QApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // The application object of this program (Qt keeps the one instance).
  static TApplication& Instance();

  void Initialize();
  // Shown on the task bar and as the title of the failure box.
  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }

  // Creates a form that the application owns until it ends; the first one created is the main form,
  // whose closing ends the program.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    Adopt(std::move(form));
  }
  TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

  // Shows the main form and runs the message loop until Terminate; then ends the work that runs
  // beside the window, after the file it is at.
  void Run();
  // Asks the work beside the window to stop after the file it is at, and ends the loop.
  void Terminate();

  void AddWork(BackgroundWork& work);
  void RemoveWork(BackgroundWork& work);
  void EndWork();

  // The default failure display: a modal box with the failure's message, the stop icon and one OK
  // button, titled with the application title. The program goes on afterwards.
  void HandleException(const std::exception& failure);
  void ShowException(const std::string& message);

  // A modal box with `message` as it stands, the information icon and one OK button, titled with the
  // application title, over `owner`. Returns once it is answered.
  void ShowInformation(const std::string& message, TForm* owner);

 private:
  void Adopt(std::unique_ptr<TForm> form);
  // The failure box with `text` as it is shown.
  void ShowFailure(const std::string& text);

  std::string title_;
  std::unique_ptr<QSocketNotifier> end_signal_;
  std::vector<BackgroundWork*> works_;  // those that run; before the forms, whose work they are
  std::vector<std::unique_ptr<TForm>> forms_;
};

inline TApplication& Application() { return TApplication::Instance(); }

}  // namespace platform
