#include "platform/ui/win32/application.h"

#include <algorithm>

#include "platform/ui/background_work.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

// The one application object, as the system has one message loop per thread for it.
TApplication* instance = nullptr;

}  // namespace

// Crisp at every scale, on every monitor: the manifest makes the process aware of each monitor's
// DPI (per-monitor V2 from Windows 10 1703, per monitor before), and the window lays itself out at it.
TApplication::TApplication(int& /*argc*/, char** /*argv*/) : outer_(instance) { instance = this; }

TApplication::~TApplication() {
  forms_.clear();
  instance = outer_;
}

TApplication& TApplication::Instance() { return *instance; }

void TApplication::Initialize() {}

void TApplication::SetTitle(const std::string& title) { title_ = title; }

void TApplication::Run() {
  if (TForm* main = MainForm()) main->Show();
  MSG msg;
  while (!terminated_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(&msg);
  EndWork();
}

void TApplication::EndSession() {
  Terminate();
  EndWork();
}

void TApplication::AnswerUntil(void* event) {
  const HANDLE handle = static_cast<HANDLE>(event);
  bool quit = false;
  WPARAM code = 0;
  // MWMO_INPUTAVAILABLE: messages already in the queue count too, not only those that came since
  // it was last looked at.
  while (::MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        code = msg.wParam;
      } else {
        Dispatch(&msg);
      }
    }
  }
  if (quit) ::PostQuitMessage(static_cast<int>(code));
}

void TApplication::AddWork(BackgroundWork& work) { works_.push_back(&work); }

void TApplication::RemoveWork(BackgroundWork& work) { std::erase(works_, &work); }

void TApplication::EndWork() {
  // Each End takes its work off the list, and so does one nested in it.
  while (!works_.empty()) works_.back()->End();
}

bool TApplication::ProcessMessages() {
  MSG msg;
  while (!terminated_ && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) terminated_ = true;
    else Dispatch(&msg);
  }
  return !terminated_;
}

void TApplication::Dispatch(void* message) {
  MSG& msg = *static_cast<MSG*>(message);
  // The dialog keys of the form the message is for: Tab and Shift+Tab between its controls, Enter
  // for the focused button.
  const HWND form = msg.hwnd != nullptr ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (form != nullptr && ::IsDialogMessageW(form, &msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

void TApplication::Terminate() {
  // Gone at once, though a walk may still finish its file before the program ends; no further one,
  // however long the loop takes to end.
  if (TForm* main = MainForm()) ::ShowWindow(static_cast<HWND>(main->Handle()), SW_HIDE);
  for (BackgroundWork* work : works_) work->RequestStop();
  terminated_ = true;
  ::PostQuitMessage(0);
}

void TApplication::HandleException(const std::exception& failure) { ShowFailure(FailureText(failure)); }

void TApplication::ShowException(const std::string& message) { ShowFailure(FailureText(message)); }

namespace {

// A modal box with one OK button, owned by `owner`, which it stays in front of and is disabled by,
// as a dialog's box.
void ShowBox(UINT icon, const std::string& title, const std::string& text, TForm* owner) {
  ::MessageBoxW(owner != nullptr ? static_cast<HWND>(owner->Handle()) : nullptr, Wide(text).c_str(),
                Wide(title).c_str(), MB_OK | icon | MB_APPLMODAL);
}

}  // namespace

void TApplication::ShowFailure(const std::string& text) { ShowBox(MB_ICONSTOP, title_, text, MainForm()); }

void TApplication::ShowInformation(const std::string& message, TForm* owner) {
  ShowBox(MB_ICONINFORMATION, title_, message, owner);
}

}  // namespace platform
