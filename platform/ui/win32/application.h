// The application object over the Win32 message loop: one per program. It owns the forms, runs the
// loop until Terminate, and is where every failure that an event handler lets go ends up: in a modal
// box with the failure's message, the stop icon and one OK button, titled with the application's
// title. The program goes on afterwards.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/failure_text.h"

namespace platform {

class BackgroundWork;

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The application object of this program: there is one, made in main. A test may make another
  // for a while, which is the application until it goes; then the one it was made in is again.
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
    forms_.push_back(std::move(form));
  }
  TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

  // Shows the main form and runs the message loop until Terminate; then ends the work that runs
  // beside the window, after the file it is at, while the window, hidden, goes on answering.
  void Run();
  // Asks the work beside the window to stop after the file it is at, and ends the loop.
  void Terminate();
  // The session ends (the system's WM_QUERYENDSESSION or WM_ENDSESSION): the program ends as by
  // Close, and returns once the work beside the window has ended, so that the system goes on only
  // once every file is whole.
  void EndSession();
  // Handles the messages that are waiting, as the loop does, and returns; false once Terminate was
  // called.
  bool ProcessMessages();
  // Handles messages as the loop does, also after Terminate, until `event` (a HANDLE) is set. A
  // WM_QUIT that comes meanwhile is kept for the loop.
  void AnswerUntil(void* event);

  void AddWork(BackgroundWork& work);
  void RemoveWork(BackgroundWork& work);
  void EndWork();

  void HandleException(const std::exception& failure);
  void ShowException(const std::string& message);
  // A modal box with `message` as it stands, the information icon and one OK button, titled with the
  // application title, owned by `owner`. Returns once it is answered.
  void ShowInformation(const std::string& message, TForm* owner);

 private:
  // Handles one message as the loop does: the keys of its form's dialog navigation first.
  void Dispatch(void* msg);
  // The failure box with `text` as it is shown.
  void ShowFailure(const std::string& text);

  TApplication* outer_;  // the application while this one was made, or null
  std::string title_;
  std::vector<BackgroundWork*> works_;  // those that run; before the forms, whose work they are
  std::vector<std::unique_ptr<TForm>> forms_;
  bool terminated_ = false;
};

inline TApplication& Application() { return TApplication::Instance(); }

}  // namespace platform
