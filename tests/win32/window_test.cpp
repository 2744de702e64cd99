// The Windows window driven as a user and as an assistive tool drive it: keys through the dialog
// navigation, clicks through the controls' own messages, the status line and the failure box.
// Commands that walk run in a copy of this test program placed at the top of a temporary tree, since
// the window always walks the folder of its own executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/program_path.h"
#include "platform/system_error.h"
#include "platform/ui/application.h"
#include "platform/win32/wide.h"
#include "shell/U_morvix.h"
#include "tests/support/win32/win32.h"

namespace {

constexpr wchar_t kClicksVariable[] = L"TAVROLIN_TEST_CLICKS";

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
  std::string read;
  std::thread tool([&] {
    wchar_t text[64];
    ::SendMessageW(Window(form_.L_errorlog), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
    read = platform::Narrow(text);
  });
  while (read.empty()) platform::Application().ProcessMessages();
  tool.join();
  EXPECT_EQ(read, "Nothing edited yet");
  int clicks = 0;
  form_.B_work.SetOnClick([&](platform::TObject*) { ++clicks; });
  ::SendMessageW(Window(form_.B_work), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
}

// Every caption whole at the common scales, as the window lays itself out anew when the system tells
// it of another one: the text in the control's own font, with a button's border and focus frame
// around it, inside the control.
TEST_F(WindowTest, EveryCaptionFitsItsControlAtEachScale) {
  const HWND form = static_cast<HWND>(form_.Handle());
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
    std::atomic<bool> ended = false;
    std::thread watchdog([&] {
      for (int i = 0; i < 1000 && !ended; ++i) ::Sleep(10);
      if (!ended) ::PostMessageW(static_cast<HWND>(f_morvix->Handle()), WM_QUIT, 0, 0);
    });
    app.Run();
    ended = true;
    watchdog.join();
    EXPECT_FALSE(app.ProcessMessages()) << "the loop ended by Terminate";
  }
}

// Answers the failure box that the program shows, from another thread, and tells what it showed.
class BoxWatcher {
 public:
  BoxWatcher()
      : thread_([this] {
          while (!done_) {
            const HWND box = ::FindWindowExW(nullptr, nullptr, L"#32770", L"Tavrolin");
            if (box != nullptr && ::IsWindowVisible(box)) {
              std::ostringstream seen;
              int buttons = 0;
              std::string button_text, icon = "none";
              for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
                wchar_t class_name[32];
                ::GetClassNameW(child, class_name, 32);
                if (std::wstring(class_name) == L"Button") {
                  ++buttons;
                  button_text = TextOf(child);
                }
                if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = "shown";
              }
              seen << "title=" << TextOf(box) << " icon=" << icon << " buttons=" << buttons << ":" << button_text
                   << " text=" << TextOf(::GetDlgItem(box, 0xFFFF));
              shown_ = seen.str();
              ::PostMessageW(box, WM_COMMAND, IDOK, 0);
              while (::IsWindow(box) && !done_) ::Sleep(5);
            }
            ::Sleep(5);
          }
        }) {}
  ~BoxWatcher() {
    done_ = true;
    thread_.join();
  }
  std::string Take() {
    std::string shown = shown_;
    shown_.clear();
    return shown;
  }

 private:
  std::atomic<bool> done_ = false;
  std::string shown_;
  std::thread thread_;
};

// The child's part: one click of Make files readable for each ending in the list, printing the
// status line, and the failure box when one was shown, after each.
int RunClicks(const std::string& endings) {
  Tf_morvix form;
  form.Show();
  BoxWatcher boxes;
  std::istringstream list(endings);
  for (std::string ending; std::getline(list, ending, ',');) {
    form.E_fileend.SetText(ending);
    ::SendMessageW(Window(form.B_work), BM_CLICK, 0, 0);
    std::printf("status=%s\n", form.L_errorlog.Caption().c_str());
    if (const std::string box = boxes.Take(); !box.empty()) std::printf("box %s\n", box.c_str());
  }
  return 0;
}

// A copy of this test program at the top of a tree.
class FromItsOwnFolder : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(Program(), test::ReadFile(platform::ProgramPath())); }
  std::string Program() const { return tree_.Path("tavrolin-window-test.exe"); }

  // Runs the copy, clicking once for each ending, and returns what it printed.
  std::string Clicks(const std::string& endings) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write;
    start.hStdError = write;
    PROCESS_INFORMATION process{};
    ::SetEnvironmentVariableW(kClicksVariable, platform::Wide(endings).c_str());
    std::wstring command = L"\"" + platform::Wide(Program()) + L"\"";
    const std::wstring folder = platform::Wide(elsewhere_.Root());
    const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          folder.c_str(), &start, &process);
    ::SetEnvironmentVariableW(kClicksVariable, nullptr);
    ::CloseHandle(write);
    EXPECT_TRUE(started);
    // Read until the program has ended, not until the pipe does: a helper process that the system
    // starts beside it may hold the pipe open for longer.
    std::string output;
    char buffer[4096];
    const auto drain = [&] {
      for (DWORD ready = 0, n = 0; ::PeekNamedPipe(read, nullptr, 0, nullptr, &ready, nullptr) && ready > 0;) {
        if (!::ReadFile(read, buffer, std::min<DWORD>(ready, sizeof buffer), &n, nullptr) || n == 0) break;
        output.append(buffer, n);
      }
    };
    if (started) {
      while (::WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) drain();
      drain();
    }
    ::CloseHandle(read);
    if (started) {
      DWORD code = 1;
      ::GetExitCodeProcess(process.hProcess, &code);
      EXPECT_EQ(code, 0u) << output;
      ::CloseHandle(process.hProcess);
      ::CloseHandle(process.hThread);
    }
    // The C run-time's text mode gives each line a CR.
    std::string lines;
    for (char c : output) {
      if (c != '\r') lines += c;
    }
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
  EXPECT_EQ(Clicks("php,php"), "status=Done. Try out!\nstatus=Done. Try out!\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
  EXPECT_EQ(tree_.Read("sub/b.php"), "c\r\nd");
  EXPECT_EQ(elsewhere_.Read("here.php"), "e\nf");
}

TEST_F(FromItsOwnFolder, AFailureIsShownInABoxAndTheStatusKeepsItsText) {
  tree_.File("a.txt", "a\nb");
  tree_.File("ro.php", "c\nd");
  test::MakeReadOnly(tree_.Path("ro.php"));
  const std::string box = "box title=Tavrolin icon=shown buttons=1:OK text=" +
                          test::CreateMessage(tree_.Path("ro.php"), platform::SysErrorMessage(ERROR_ACCESS_DENIED)) +
                          ".\n";
  EXPECT_EQ(Clicks("php,txt,php"), "status=Nothing edited yet\n" + box + "status=Done. Try out!\n" +
                                       "status=Done. Try out!\n" + box);
  EXPECT_EQ(tree_.Read("ro.php"), "c\nd");
  EXPECT_EQ(tree_.Read("a.txt"), "a\r\nb");
}

TEST_F(FromItsOwnFolder, NeverRecreatesItsOwnExecutable) {
  const std::string before = test::ReadFile(Program());
  EXPECT_EQ(Clicks("exe"), "status=Nothing edited yet\nbox title=Tavrolin icon=shown buttons=1:OK text=" +
                               test::CreateMessage(Program(), platform::SysErrorMessage(ERROR_SHARING_VIOLATION)) + ".\n");
  EXPECT_EQ(test::ReadFile(Program()), before);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  int app_argc = 0;
  platform::TApplication application(app_argc, nullptr);
  application.Initialize();
  application.SetTitle("Tavrolin");
  if (const std::string clicks = test::Environment("TAVROLIN_TEST_CLICKS"); !clicks.empty()) return RunClicks(clicks);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
