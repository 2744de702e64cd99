// The Windows window driven as a user and as an assistive tool drive it: keys through the dialog
// navigation, clicks through the controls' own messages, the status line and the failure box.
// Commands that walk run in a copy of this test program placed at the top of a temporary tree, since
// the window always walks the folder of its own executable.
#include <gtest/gtest.h>

#include <atomic>

#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/file_calls.h"
#include "platform/paths.h"
#include "platform/program_path.h"
#include "platform/system_error.h"
#include "platform/ui/application.h"
#include "tests/support/hand_clock.h"
#include "platform/win32/wide.h"
#include "shell/U_morvix.h"
#include "tests/support/win32/win32.h"
#include "tests/support/walk_trace.h"

namespace {

constexpr wchar_t kClicksVariable[] = L"TAVROLIN_TEST_CLICKS";
constexpr wchar_t kWalkVariable[] = L"TAVROLIN_TEST_WALK";

// IAccessible's id, spelled here: MinGW's import library has it as oleacc.dll's data, which a plain
// reference reaches as its import thunk instead.
constexpr GUID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

using namespace std::chrono_literals;

HWND Window(const platform::TControl& control) { return static_cast<HWND>(control.Handle()); }

std::string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return platform::Narrow(text);
}

// A key pressed and let go on the focused control, with Shift held or not, as the keyboard sends it.
void Press(UINT key, bool shift = false) {
  BYTE keys[256];
  ::GetKeyboardState(keys);
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  ::SetKeyboardState(keys);
  const HWND focus = ::GetFocus();
  ::PostMessageW(focus, WM_KEYDOWN, key, 1);
  ::PostMessageW(focus, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
  platform::Application().ProcessMessages();
  keys[VK_SHIFT] = 0;
  ::SetKeyboardState(keys);
}

// Lets the window run until the walk that a press started has ended: the button is enabled again.
// The window hears of the end through a message, so this waits for messages, not for time; a walk
// that hangs is ended by the test's own limit.
void AwaitWalk(const Tf_morvix& form) {
  while (!::IsWindowEnabled(Window(form.B_work))) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    platform::Application().ProcessMessages();
  }
}

// The same under a hand clock: the window hears of the walk's end only through the clock. The
// window's thread waits for the nudge and for its messages at once, and answers the messages.
void AwaitWalk(const Tf_morvix& form, test::HandClock& clock) {
  const std::unique_ptr<void, decltype(&::CloseHandle)> nudged(::CreateEventW(nullptr, FALSE, FALSE, nullptr),
                                                                &::CloseHandle);
  HANDLE event = nudged.get();
  clock.SetWake([event] { ::SetEvent(event); });
  while (!::IsWindowEnabled(Window(form.B_work))) {
    if (clock.DeliverNudges()) continue;
    ::MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
    platform::Application().ProcessMessages();
  }
  clock.SetWake(nullptr);
}

// What has the focus, as a screen reader names it: a button by its text, else by its class.
std::string FocusName() {
  const HWND focus = ::GetFocus();
  if (focus == nullptr) return "nothing";
  wchar_t class_name[32];
  ::GetClassNameW(focus, class_name, 32);
  return std::wstring(class_name) == L"Button" ? TextOf(focus) : platform::Narrow(class_name);
}

// An event that a thread sets once, for another to wait for: reset by hand, so a wait that comes
// late still sees it.
struct Event {
  Event() : handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { ::CloseHandle(handle); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE handle;
};

// The walk held right before it puts its test::kHeldAtFile-th file in place, on the walk's own
// thread, until the test lets it go: the system's replace asks the file layer's seam as a rename
// onto the file it replaces. In the child, as the program runs.
class HeldWalk {
 public:
  HeldWalk()
      : hook_([this](platform::file_calls::Call call, std::string_view name) {
          // Onto a file of the tree, not one of the program's own temporaries.
          if (call == platform::file_calls::Call::kRename && name.ends_with(".php") &&
              ++renames_ == test::kHeldAtFile) {
            ::SetEvent(held_.handle);
            ::WaitForSingleObject(go_.handle, INFINITE);
          }
          return platform::file_calls::Outcome{};
        }) {}

  void AwaitHeld() const { ::WaitForSingleObject(held_.handle, INFINITE); }
  void LetGo() const { ::SetEvent(go_.handle); }

 private:
  Event held_, go_;
  std::atomic<long> renames_ = 0;  // counted on any of the walks' threads
  platform::file_calls::ScopedHook hook_;  // last, so that it goes first
};

// A window of the test's own on the window's thread, which runs `taken` on that thread each time it
// takes up a message posted to the window: once the loop runs, or, after a click on Close, only
// while the thread still handles its messages.
class Mailbox {
 public:
  explicit Mailbox(std::function<void()> taken) : taken_(std::move(taken)) {
    WNDCLASSEXW mailbox_class{};
    mailbox_class.cbSize = sizeof mailbox_class;
    mailbox_class.lpfnWndProc = Answer;
    mailbox_class.hInstance = ::GetModuleHandleW(nullptr);
    mailbox_class.lpszClassName = L"TavrolinTestMailbox";
    ::RegisterClassExW(&mailbox_class);  // fails harmlessly for every mailbox after the first
    window_ = ::CreateWindowExW(0, L"TavrolinTestMailbox", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), this);
  }
  ~Mailbox() { ::DestroyWindow(window_); }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // From any thread.
  void Post() const { ::PostMessageW(window_, WM_APP, 0, 0); }

 private:
  static LRESULT CALLBACK Answer(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == WM_APP) {
      if (auto* mailbox = reinterpret_cast<Mailbox*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) mailbox->taken_();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  std::function<void()> taken_;
  HWND window_ = nullptr;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.Show();
    platform::Application().ProcessMessages();
  }
  Tf_morvix form_;
};

TEST_F(WindowTest, StartsWithItsDesignAndTheFocusOnClose) {
  EXPECT_EQ(TextOf(static_cast<HWND>(form_.Handle())), "Tavrolin");
  EXPECT_EQ(form_.E_fileend.Text(), "php");
  EXPECT_EQ(form_.L_errorlog.Caption(), "Nothing edited yet");
  EXPECT_EQ(TextOf(Window(form_.B_work)), "Make files readable");
  EXPECT_EQ(TextOf(Window(form_.B_close)), "Close");
  EXPECT_EQ(form_.Memo1.Lines.Text(), "Memo1");
  EXPECT_EQ(form_.Memo1.Handle(), nullptr) << "never shown";
  EXPECT_EQ(::GetFocus(), Window(form_.B_close));
}

TEST_F(WindowTest, TabGoesCloseMakeFilesReadableTheFieldAndShiftTabBack) {
  const HWND forward[] = {Window(form_.B_work), Window(form_.E_fileend), Window(form_.B_close)};
  for (HWND next : forward) {
    Press(VK_TAB);
    EXPECT_EQ(::GetFocus(), next);
  }
  const HWND backward[] = {Window(form_.E_fileend), Window(form_.B_work), Window(form_.B_close)};
  for (HWND next : backward) {
    Press(VK_TAB, true);
    EXPECT_EQ(::GetFocus(), next);
  }
}

TEST_F(WindowTest, EnterAndSpacePressTheFocusedButtonOnly) {
  int clicks = 0;
  form_.B_work.SetOnClick([&](platform::TObject* sender) {
    EXPECT_EQ(sender, &form_.B_work);
    ++clicks;
  });
  ::SetFocus(Window(form_.B_work));
  Press(VK_RETURN);
  EXPECT_EQ(clicks, 1);
  Press(VK_SPACE);
  EXPECT_EQ(clicks, 2);
  // In the field, Enter and Escape do nothing: the window has no default and no cancel button.
  ::SetFocus(Window(form_.E_fileend));
  Press(VK_RETURN);
  Press(VK_ESCAPE);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(::GetFocus(), Window(form_.E_fileend));
  EXPECT_TRUE(platform::Application().ProcessMessages()) << "the program goes on";
}

TEST_F(WindowTest, AnAssistiveToolReadsEveryTextAndPressesTheButtons) {
  // From another thread, through the controls' own messages, as a screen reader or a test tool does.
  // The window's thread answers the tool's message while it waits for the tool to have read it;
  // `read` is the tool's until then.
  std::string read;
  Event answered;
  std::thread tool([&] {
    wchar_t text[64];
    ::SendMessageW(Window(form_.L_errorlog), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
    read = platform::Narrow(text);
    ::SetEvent(answered.handle);
  });
  while (::MsgWaitForMultipleObjectsEx(1, &answered.handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
    platform::Application().ProcessMessages();
  }
  tool.join();
  EXPECT_EQ(read, "Nothing edited yet");
  int clicks = 0;
  form_.B_work.SetOnClick([&](platform::TObject*) { ++clicks; });
  ::SendMessageW(Window(form_.B_work), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
}

// The field read as a screen reader reads it, through the system's accessibility services: by its
// purpose, not by the status line's text, which the system would name it after otherwise.
TEST_F(WindowTest, AScreenReaderNamesTheFieldByItsPurpose) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IAccessible* accessible = nullptr;
  ASSERT_EQ(::AccessibleObjectFromWindow(Window(form_.E_fileend), static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                         reinterpret_cast<void**>(&accessible)),
            S_OK);
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  EXPECT_EQ(accessible->get_accName(self, &name), S_OK);
  EXPECT_EQ(name != nullptr ? platform::Narrow(std::wstring_view(name, ::SysStringLen(name))) : "", "File ending");
  ::SysFreeString(name);
  accessible->Release();
  ::CoUninitialize();
}

// Another window in front and back again: the focus returns to the control that had it, as in a
// dialog, and not to the form, where no key would reach a control.
TEST_F(WindowTest, TheFocusComesBackWithTheWindow) {
  ::SetFocus(Window(form_.B_work));
  const HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                       nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ::SetActiveWindow(other);
  platform::Application().ProcessMessages();
  EXPECT_NE(::GetFocus(), Window(form_.B_work));
  ::SetActiveWindow(static_cast<HWND>(form_.Handle()));
  platform::Application().ProcessMessages();
  EXPECT_EQ(::GetFocus(), Window(form_.B_work));
  ::DestroyWindow(other);
}

// Every caption whole at the common scales, as the window lays itself out anew when the system tells
// it of another one: the text in the control's own font, with a button's border and focus frame
// around it, inside the control.
TEST_F(WindowTest, EveryCaptionFitsItsControlAtEachScale) {
  const HWND form = static_cast<HWND>(form_.Handle());
  // The status line's longest text: the progress of a walk of up to a million files.
  form_.L_errorlog.SetText("Rewriting... 999,999");
  LONG font_height_at_96 = 0;
  for (const UINT dpi : {96u, 144u, 192u, 96u}) {
    RECT suggested;
    ::GetWindowRect(form, &suggested);
    ::SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    const double per_inch = dpi / 96.0;
    for (const platform::TControl* control : {static_cast<platform::TControl*>(&form_.B_close),
                                              static_cast<platform::TControl*>(&form_.B_work),
                                              static_cast<platform::TControl*>(&form_.L_errorlog)}) {
      const HWND window = Window(*control);
      const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
      ASSERT_NE(font, nullptr);
      LOGFONTW described{};
      ::GetObjectW(font, sizeof described, &described);
      if (dpi == 96) font_height_at_96 = std::abs(described.lfHeight);
      EXPECT_NEAR(std::abs(described.lfHeight), font_height_at_96 * per_inch, 1) << "the font follows the scale";

      const std::wstring text = platform::Wide(TextOf(window));
      HDC dc = ::GetDC(window);
      const HGDIOBJ old = ::SelectObject(dc, font);
      SIZE extent{};
      ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      ::SelectObject(dc, old);
      ::ReleaseDC(window, dc);
      RECT room;
      ::GetClientRect(window, &room);
      const bool button = control != &form_.L_errorlog;
      const int frame = button ? static_cast<int>(std::lround(4 * per_inch)) : 0;
      EXPECT_LE(extent.cx + 2 * frame, room.right) << TextOf(window) << " at " << dpi;
      EXPECT_LE(extent.cy + 2 * frame, room.bottom) << TextOf(window) << " at " << dpi;
    }
  }
}

// Closing the main window, by its close box or by Close, ends the message loop with the program's
// exit code 0.
TEST(Program, CloseAndTheCloseBoxEndTheMessageLoop) {
  const std::function<void(Tf_morvix&)> ways[] = {
      [](Tf_morvix& form) { ::PostMessageW(static_cast<HWND>(form.Handle()), WM_CLOSE, 0, 0); },
      [](Tf_morvix& form) { ::PostMessageW(Window(form.B_close), BM_CLICK, 0, 0); },
      [](Tf_morvix& form) {
        ::SetFocus(Window(form.B_close));
        ::PostMessageW(Window(form.B_close), WM_KEYDOWN, VK_SPACE, 1);
        ::PostMessageW(Window(form.B_close), WM_KEYUP, VK_SPACE, 1 | (1u << 30) | (1u << 31));
      }};
  for (const auto& way : ways) {
    int argc = 0;
    platform::TApplication app(argc, nullptr);
    app.CreateForm(f_morvix);
    way(*f_morvix);
    // A loop that does not end is ended by the test's own limit.
    app.Run();
    EXPECT_FALSE(app.ProcessMessages()) << "the loop ended by Terminate";
  }
}

// Answers each failure box that the program shows on this thread, as the box has taken its texts,
// and tells what it showed: a hook on the thread's window procedures sees the box's WM_INITDIALOG
// once it has been answered.
class BoxWatcher {
 public:
  // An information box is told of apart, with its owner and the status of `form` as it showed.
  explicit BoxWatcher(const Tf_morvix* form = nullptr)
      : form_(form),
        hook_(::SetWindowsHookExW(WH_CALLWNDPROCRET, Seen, nullptr, ::GetCurrentThreadId()), &::UnhookWindowsHookEx) {
    current_ = this;
  }
  ~BoxWatcher() { current_ = nullptr; }
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  std::string Take() { return std::exchange(shown_, std::string()); }
  std::string TakeInformation() { return std::exchange(info_, std::string()); }

 private:
  static LRESULT CALLBACK Seen(int code, WPARAM wparam, LPARAM lparam) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    wchar_t class_name[32] = L"";
    if (code == HC_ACTION && sent->message == WM_INITDIALOG && current_ != nullptr &&
        ::GetClassNameW(sent->hwnd, class_name, 32) > 0 && std::wstring(class_name) == L"#32770") {
      current_->Answer(sent->hwnd);
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }

  void Answer(HWND box) {
    std::ostringstream seen;
    int buttons = 0;
    std::string button_text, icon = "none";
    bool information = false;
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t class_name[32];
      ::GetClassNameW(child, class_name, 32);
      if (std::wstring(class_name) == L"Button") {
        ++buttons;
        button_text = TextOf(child);
      }
      if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        icon = "shown";
        information = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0)) ==
                      ::LoadIconW(nullptr, IDI_INFORMATION);
      }
    }
    if (information) {
      const HWND owner = ::GetWindow(box, GW_OWNER);
      seen << "info title=" << TextOf(box) << " icon=information buttons=" << buttons << ":" << button_text
           << " owner=" << (form_ != nullptr && owner == static_cast<HWND>(form_->Handle()) ? "form" : "other")
           << " status=" << (form_ != nullptr ? form_->L_errorlog.Caption() : "")
           << " text=" << TextOf(::GetDlgItem(box, 0xFFFF));
      info_ += seen.str() + "\n";
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      return;
    }
    const HWND owner = ::GetWindow(box, GW_OWNER);
    seen << "title=" << TextOf(box) << " icon=" << icon << " buttons=" << buttons << ":" << button_text
         << " owner="
         << (owner == nullptr ? "none" : f_morvix != nullptr && owner == f_morvix->Handle() ? "main" : "other")
         << " text=" << TextOf(::GetDlgItem(box, 0xFFFF));
    shown_ = seen.str();
    // Pressed once the box's own loop runs, as a user presses it.
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  }

  static inline BoxWatcher* current_ = nullptr;  // the hook's way back to its watcher
  const Tf_morvix* form_;
  std::unique_ptr<std::remove_pointer_t<HHOOK>, decltype(&::UnhookWindowsHookEx)> hook_;
  std::string shown_;
  std::string info_;
};

// What a screen reader reads of an object that an event names: its name, through the system's
// accessibility services.
std::string AccessibleName(HWND window, LONG object, LONG child) {
  IAccessible* accessible = nullptr;
  VARIANT which;
  ::VariantInit(&which);
  if (FAILED(::AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child), &accessible,
                                         &which)) ||
      accessible == nullptr) {
    return "(none)";
  }
  BSTR name = nullptr;
  const HRESULT read = accessible->get_accName(which, &name);
  std::string text = SUCCEEDED(read) && name != nullptr ? platform::Narrow(std::wstring_view(name, ::SysStringLen(name)))
                                                        : "(none)";
  ::SysFreeString(name);
  ::VariantClear(&which);
  accessible->Release();
  return text;
}

// A screen reader's ears, in this process as a reader is in its own: the live regions that tell it
// their text changed, heard out of context, as the thread takes up its messages, each read by name.
class LiveRegionProbe {
 public:
  LiveRegionProbe()
      : marker_(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                                  nullptr),
                &::DestroyWindow),
        hook_(::SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, Heard,
                                ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT),
              &::UnhookWinEvent) {
    current_ = this;
  }
  ~LiveRegionProbe() { current_ = nullptr; }
  LiveRegionProbe(const LiveRegionProbe&) = delete;
  LiveRegionProbe& operator=(const LiveRegionProbe&) = delete;

  // What was heard until now. A thread's events come to the reader in the order they were raised, so
  // once a marker raised now has come, so has every event before it; no clock decides.
  std::string Take() {
    marker_heard_ = false;
    ::NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, marker_.get(), OBJID_CLIENT, CHILDID_SELF);
    while (!marker_heard_) {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      platform::Application().ProcessMessages();
    }
    return std::exchange(heard_, std::string());
  }

 private:
  static void CALLBACK Heard(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (current_ == nullptr) return;
    if (window == current_->marker_.get()) {
      current_->marker_heard_ = true;
    } else {
      current_->heard_ += "live=" + AccessibleName(window, object, child) + "\n";
    }
  }

  static inline LiveRegionProbe* current_ = nullptr;
  std::unique_ptr<std::remove_pointer_t<HWND>, decltype(&::DestroyWindow)> marker_;
  std::unique_ptr<std::remove_pointer_t<HWINEVENTHOOK>, decltype(&::UnhookWinEvent)> hook_;
  bool marker_heard_ = false;
  std::string heard_;
};

// The child's part: one click of Make files readable for each ending in the list, printing the
// status line, what a screen reader heard spoken, and the failure box when one was shown, after each.
int RunClicks(const std::string& endings) {
  platform::Application().CreateForm(f_morvix);
  Tf_morvix& form = *f_morvix;
  form.Show();
  BoxWatcher boxes(&form);
  LiveRegionProbe probe;
  std::istringstream list(endings);
  for (std::string ending; std::getline(list, ending, ',');) {
    form.E_fileend.SetText(ending);
    ::SendMessageW(Window(form.B_work), BM_CLICK, 0, 0);
    AwaitWalk(form);
    std::printf("status=%s\n%s", form.L_errorlog.Caption().c_str(), probe.Take().c_str());
    if (const std::string box = boxes.Take(); !box.empty()) std::printf("box %s\n", box.c_str());
    std::printf("%s", boxes.TakeInformation().c_str());
  }
  return 0;
}

// The child's part for a walk watched on a hand clock: the status at the press; a second press
// before the window has heard of the walk's end; one tick while the walk is held; the end; then
// where the focus is and where the keys take it.
int RunTrace(test::HandClock& clock, const HeldWalk& held) {
  Tf_morvix form;
  form.Show();
  platform::Application().ProcessMessages();
  std::string last;
  const auto seen = [&] {
    const std::string now = form.L_errorlog.Caption();
    if (now != last) std::printf("seen=%s\n", now.c_str());
    last = now;
  };
  ::SetFocus(Window(form.B_work));
  Press(VK_RETURN);
  seen();
  std::printf("during: focus=%s\n", FocusName().c_str());
  ::SendMessageW(Window(form.B_work), BM_CLICK, 0, 0);
  form.B_workClick(&form.B_work);
  std::printf("again: work=%d field=%d status=%s\n", ::IsWindowEnabled(Window(form.B_work)) ? 1 : 0,
              ::IsWindowEnabled(Window(form.E_fileend)) ? 1 : 0, form.L_errorlog.Caption().substr(0, 13).c_str());
  held.AwaitHeld();
  clock.Advance(100ms);
  seen();
  held.LetGo();
  AwaitWalk(form, clock);
  seen();
  std::printf("status=%s focus=%s\n", form.L_errorlog.Caption().c_str(), FocusName().c_str());
  Press(VK_TAB);
  std::printf("tab=%s\n", FocusName().c_str());
  Press(VK_TAB, true);
  std::printf("backtab=%s\n", FocusName().c_str());
  form.L_errorlog.SetText("again");
  Press(VK_SPACE);
  AwaitWalk(form, clock);
  std::printf("space=%s\n", form.L_errorlog.Caption().c_str());
  return 0;
}

// The child's part for a walk cut short: the program as it runs, closed by Close or by the close
// box while the walk is held, once it has shown progress on a tick. The walk is let go only then,
// and its end awaited before the loop may end, so that a walk not told to stop at once goes on past
// the held file however quickly the loop would have ended. The program's own exit code is the
// child's.
int RunClosedMidWalk(test::HandClock& clock, const HeldWalk& held, bool close_box) {
  platform::Application().CreateForm(f_morvix);
  const HWND form = static_cast<HWND>(f_morvix->Handle());
  const Mailbox steps([&] {
    ::SendMessageW(Window(f_morvix->B_work), BM_CLICK, 0, 0);
    held.AwaitHeld();
    clock.Advance(100ms);
    std::printf("closed at %s\n", f_morvix->L_errorlog.Caption().c_str());
    ::SendMessageW(close_box ? form : Window(f_morvix->B_close), close_box ? WM_CLOSE : BM_CLICK, 0, 0);
    std::printf("visible=%d\n", ::IsWindowVisible(form) ? 1 : 0);
    std::fflush(stdout);
    held.LetGo();
    // The nudge of the walk's end, left for the window: its end is the application's to handle.
    clock.AwaitNudge();
  });
  steps.Post();
  platform::Application().Run();
  return 0;
}

// The files of FilesToWalk beside this program: how many are new, and -1 if one is neither old nor
// new.
int RewrittenBesideMe() {
  const std::string top = platform::ExtractFilePath(platform::ProgramPath());
  int rewritten = 0;
  for (int i = 0; i < test::kWalkFiles; ++i) {
    const std::string text = test::ReadFile(top + "d" + std::to_string(i % 4) + "\\f" + std::to_string(i) + ".php");
    if (text != "a\nb" && text != "a\r\nb") return -1;
    rewritten += text == "a\r\nb";
  }
  return rewritten;
}

// The child's part for an end asked for while the walk is held at a file: by `way`, "close" (a
// click on Close), "query" (WM_QUERYENDSESSION), "endsession" (WM_ENDSESSION for a log-off) or
// "close-query" (the query while Close waits for the walk), sent from another thread as the system
// sends it. That thread then asks the window for an answer (WM_NULL, as the system asks whether a
// program hangs), looks whether the end was answered, lets the walk go, and for the session's
// messages tells what they answered, once they did.
int RunEndedWhileHeld(const HeldWalk& held, const std::string& way) {
  // Tells when the window's thread has taken up a message posted after a click on Close.
  Event pinged;
  const Mailbox ping([&pinged] { ::SetEvent(pinged.handle); });
  platform::Application().CreateForm(f_morvix);
  const HWND form = static_cast<HWND>(f_morvix->Handle());
  const HWND close = Window(f_morvix->B_close);
  std::thread system([form, close, &ping, &pinged, &held, way] {
    // Every wait here is on the other side's step, never on the clock: a side that never takes its
    // step keeps the child waiting until the test's own limit ends it.
    held.AwaitHeld();
    struct Answer {
      bool came = false;
      LRESULT result = 0;
    } answer;
    const SENDASYNCPROC answered = [](HWND, UINT, ULONG_PTR data, LRESULT result) {
      *reinterpret_cast<Answer*>(data) = {true, result};
    };
    const auto take_answers = [] {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    };
    DWORD_PTR ignored = 0;
    if (way.starts_with("close")) {
      // Sent messages come before posted ones, so once the ping is taken up, the click has been
      // handled in full, and the program is ending.
      ::SendNotifyMessageW(close, BM_CLICK, 0, 0);
      ping.Post();
      ::WaitForSingleObject(pinged.handle, INFINITE);
    }
    if (way != "close") {
      // Sent messages from one thread are answered in the order they were sent, so the WM_NULL
      // below is answered only after this one was taken up.
      const bool query = way.ends_with("query");
      ::SendMessageCallbackW(form, query ? WM_QUERYENDSESSION : WM_ENDSESSION, query ? 0 : TRUE, ENDSESSION_LOGOFF,
                             answered, reinterpret_cast<ULONG_PTR>(&answer));
    }
    const bool answers = ::SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, INFINITE, &ignored) != 0;
    take_answers();
    std::printf("held: answers=%d ended=%d rewritten=%d\n", answers ? 1 : 0, answer.came ? 1 : 0, RewrittenBesideMe());
    std::fflush(stdout);
    // Nothing of this function's is used after this in Close's case: it may return once the walk
    // has ended.
    held.LetGo();
    if (way == "close") return;
    // The answer comes through this thread's messages: the wait looks again at each one.
    while (!answer.came) {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      take_answers();
    }
    std::printf("answer=%d rewritten=%d visible=%d\n", static_cast<int>(answer.result), RewrittenBesideMe(),
                ::IsWindowVisible(form) ? 1 : 0);
    std::fflush(stdout);
    // A program that goes on after the session's end is ended here, so that the test can tell.
    if (::IsWindowVisible(form)) ::PostMessageW(form, WM_CLOSE, 0, 0);
  });
  ::PostMessageW(Window(f_morvix->B_work), BM_CLICK, 0, 0);
  // As the program does; after a click on Close the program's own end must wait for the walk, and
  // this thread's join would hide whether it answers meanwhile.
  if (way == "close") {
    system.detach();
  }
  platform::Application().Run();
  if (system.joinable()) system.join();
  return 0;
}

// A copy of this test program at the top of a tree.
class FromItsOwnFolder : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(Program(), test::ReadFile(platform::ProgramPath())); }
  std::string Program() const { return tree_.Path("tavrolin-window-test.exe"); }

  // Runs the copy, clicking once for each ending, and returns what it printed.
  std::string Clicks(const std::string& endings) { return Run(kClicksVariable, endings); }
  // Runs the copy in one of its walk modes.
  std::string Walk(const std::string& mode) { return Run(kWalkVariable, mode); }

  // Runs the copy with `variable` set to `value` until it has ended, and returns what it printed. Its
  // output goes to a file, which is whole once the program has ended: a helper process that the
  // system starts beside it may hold a pipe open for longer.
  std::string Run(const wchar_t* variable, const std::string& value) {
    const test::TempTree out;
    const std::string output_path = out.Path("output");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    test::Handle output(::CreateFileW(platform::Wide(output_path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(output.Valid()) << ::GetLastError();
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = output.Get();
    start.hStdError = output.Get();
    PROCESS_INFORMATION process{};
    ::SetEnvironmentVariableW(variable, platform::Wide(value).c_str());
    std::wstring command = L"\"" + platform::Wide(Program()) + L"\"";
    const std::wstring folder = platform::Wide(elsewhere_.Root());
    const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          folder.c_str(), &start, &process);
    ::SetEnvironmentVariableW(variable, nullptr);
    output.Close();
    EXPECT_TRUE(started) << ::GetLastError();
    if (!started) return {};
    // A program that never ends is ended by the test's own limit.
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    // The C run-time's text mode gives each line a CR.
    std::string lines;
    for (char c : test::ReadFile(output_path)) {
      if (c != '\r') lines += c;
    }
    EXPECT_EQ(code, 0u) << lines;
    return lines;
  }

  test::TempTree tree_;
  test::TempTree elsewhere_;
};

TEST_F(FromItsOwnFolder, WalksTheExecutablesFolderWhateverTheWorkingFolder) {
  tree_.File("a.php", "a\nb");
  tree_.Folder("sub");
  tree_.File("sub/b.php", "c\rd");
  elsewhere_.File("here.php", "e\nf");
  EXPECT_EQ(Clicks("php,php"), "status=Done. Try out!\nlive=Done. Try out!\nstatus=Done. Try out!\nlive=Done. Try out!\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
  EXPECT_EQ(tree_.Read("sub/b.php"), "c\r\nd");
  EXPECT_EQ(elsewhere_.Read("here.php"), "e\nf");
}

TEST_F(FromItsOwnFolder, AFailureIsShownInABoxAndTheStatusKeepsItsText) {
  tree_.File("a.txt", "a\nb");
  tree_.File("ro.php", "c\nd");
  test::MakeReadOnly(tree_.Path("ro.php"));
  const std::string box = "box title=Tavrolin icon=shown buttons=1:OK owner=main text=" +
                          test::CreateMessage(tree_.Path("ro.php"), platform::SysErrorMessage(ERROR_ACCESS_DENIED)) +
                          ".\n";
  // The end of the walk spoken, as a live region's; a failure in its box, which the screen reader reads
  // as the focus comes into it.
  EXPECT_EQ(Clicks("php,txt,php"), "status=Nothing edited yet\n" + box + "status=Done. Try out!\nlive=Done. Try out!\n" +
                                       "status=Done. Try out!\n" + box);
  EXPECT_EQ(tree_.Read("ro.php"), "c\nd");
  EXPECT_EQ(tree_.Read("a.txt"), "a\r\nb");
}

// Files that are not text: the walk is done, and then a box tells how many it left and why, and
// names the first ten by their paths below the program's folder; a walk that fails shows its failure
// alone.
TEST_F(FromItsOwnFolder, FilesThatAreNotTextAreNamedInAnInformationBoxOnceDone) {
  using namespace std::string_literals;
  tree_.File("a.php", "a\nb");
  tree_.Folder("sub");
  for (int i = 0; i < 12; ++i) tree_.File("sub/n" + std::to_string(10 + i) + ".php", "\xFF\xFE" "a\0\r\0\n\0"s);
  tree_.File("b.php", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s);
  const std::string info =
      "info title=Tavrolin icon=information buttons=1:OK owner=form status=Done. Try out! text="
      "13 files were left as they were: each holds a zero byte, so they are not text files (they may be pictures, "
      "archives or UTF-16 text), and changing their line breaks would damage them.\n\n"
      "b.php\nsub\\n10.php\nsub\\n11.php\nsub\\n12.php\nsub\\n13.php\nsub\\n14.php\nsub\\n15.php\nsub\\n16.php\n"
      "sub\\n17.php\nsub\\n18.php\nand 3 more.\n";
  EXPECT_EQ(Clicks("php,txt"), "status=Done. Try out!\nlive=Done. Try out!\n" + info + "status=Done. Try out!\nlive=Done. Try out!\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
  EXPECT_EQ(tree_.Read("b.php"), "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s);

  tree_.File("c.php", "c\nd");
  test::MakeReadOnly(tree_.Path("c.php"));
  EXPECT_EQ(Clicks("php"), "status=Nothing edited yet\nbox title=Tavrolin icon=shown buttons=1:OK owner=main text=" +
                               test::CreateMessage(tree_.Path("c.php"), platform::SysErrorMessage(ERROR_ACCESS_DENIED)) +
                               ".\n");
}

TEST_F(FromItsOwnFolder, AWalkShowsItsProgressTakesNoSecondPressAndLeavesTheKeysAsTheyWere) {
  const auto files = test::FilesToWalk(tree_);
  test::ExpectTraceOfAWalk(Walk("trace"), files, "Edit");
  for (const std::string& name : files) ASSERT_EQ(tree_.Read(name), "a\r\nb") << name;
}

// Close and the close box during a walk end it after the file it is rewriting, and the program
// with exit code 0 (Run checks it): that file and those before it new, those after it old, and no
// temporary behind.
class ClosedMidWalk : public FromItsOwnFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClosedMidWalk, EndsAfterTheCurrentFile) {
  const auto files = test::FilesToWalk(tree_);
  test::ExpectAWalkClosedMidWay(tree_, Walk(GetParam()), files);
}

TEST(BackgroundWork, ShowsProgressAtMostTenTimesASecondAndItsEndAtOnce) { test::ExpectProgressAtMostTenTimesASecond(); }

INSTANTIATE_TEST_SUITE_P(ByCloseAndByTheCloseBox, ClosedMidWalk, ::testing::Values("close", "closebox"));

// An end asked for while the walk is at a file, by Close, by the session's end, or by both: the window
// answers meanwhile; the end waits for that file and no other, and then the program ends with exit
// code 0 (Run checks it). The session's messages are answered once the walk has ended:
// WM_QUERYENDSESSION with TRUE.
TEST_F(FromItsOwnFolder, AnEndWhileTheWalkIsAtAFileWaitsForItAndTheWindowAnswersMeanwhile) {
  const std::string held = "held: answers=1 ended=0 rewritten=" + std::to_string(test::kHeldAtFile - 1) + "\n";
  const std::string after = " rewritten=" + std::to_string(test::kHeldAtFile) + " visible=0\n";
  const struct {
    const char* way;
    std::string output;
  } cases[] = {
      {"close", held},
      {"query", held + "answer=1" + after},
      {"endsession", held + "answer=0" + after},
      {"close-query", held + "answer=1" + after},
  };
  const auto files = test::FilesToWalk(tree_);
  for (const auto& end : cases) {
    SCOPED_TRACE(end.way);
    for (const std::string& name : files) tree_.File(name, "a\nb");
    EXPECT_EQ(Walk(std::string("held-") + end.way), end.output);
    test::ExpectWalkEndedAtTheHeldFile(tree_, files);
  }
}

// In a tree of a million files the user must find the file that stopped the walk.
TEST_F(FromItsOwnFolder, AFailureThatNamesNoFileShowsItsPathBelow) {
  const std::string path = tree_.Path("huge.php");
  {
    // Larger than the field takes: refused before a byte is read.
    test::Handle file(::CreateFileW(platform::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.Valid()) << ::GetLastError();
    LARGE_INTEGER size;
    size.QuadPart = static_cast<LONGLONG>(platform::TStrings::kDefaultCapacity) + 1;
    ASSERT_TRUE(::SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.Get()))
        << ::GetLastError();
  }
  EXPECT_EQ(Clicks("php"), "status=Nothing edited yet\nbox title=Tavrolin icon=shown buttons=1:OK owner=main "
                           "text=Text überschreitet Memo-Kapazität.\n" + path + "\n");
}

TEST_F(FromItsOwnFolder, NeverRecreatesItsOwnExecutable) {
  const std::string before = test::ReadFile(Program());
  // No executable is text: it is left, and named as such.
  EXPECT_EQ(Clicks("exe"), "status=Done. Try out!\nlive=Done. Try out!\ninfo title=Tavrolin icon=information buttons=1:OK owner=form "
                           "status=Done. Try out! text=1 file was left as it was: it holds a zero byte, so it is not a "
                           "text file (it may be a picture, an archive or UTF-16 text), and changing its line breaks "
                           "would damage it.\n\ntavrolin-window-test.exe\n");
  EXPECT_EQ(test::ReadFile(Program()), before);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const std::string walk = test::Environment("TAVROLIN_TEST_WALK");
  // In the walk modes that watch the status, the window's ticks come from a hand clock, made before
  // the application and its forms, whose tickers take their time from it until they are gone. Every
  // walk mode holds the walk at a file.
  std::optional<test::HandClock> clock;
  if (walk == "trace" || walk == "close" || walk == "closebox") clock.emplace();
  std::optional<HeldWalk> held;
  if (!walk.empty()) held.emplace();
  int app_argc = 0;
  platform::TApplication application(app_argc, nullptr);
  application.Initialize();
  application.SetTitle("Tavrolin");
  if (const std::string clicks = test::Environment("TAVROLIN_TEST_CLICKS"); !clicks.empty()) return RunClicks(clicks);
  if (walk.starts_with("held-")) return RunEndedWhileHeld(*held, walk.substr(5));
  if (walk == "trace") return RunTrace(*clock, *held);
  if (clock) return RunClosedMidWalk(*clock, *held, walk == "closebox");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
