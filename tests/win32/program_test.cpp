// tavrolin.exe as a user starts it, driven from another process as an assistive tool drives it:
// every control found and read through WM_GETTEXT, the buttons pressed through BM_CLICK.
#include <gtest/gtest.h>

#include <oleacc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/system_error.h"
#include "platform/win32/wide.h"
#include "tests/support/win32/win32.h"

namespace {

std::string TextOf(HWND window) {
  wchar_t text[512];
  const LRESULT n = ::SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return platform::Narrow(std::wstring_view(text, static_cast<std::size_t>(n)));
}

// IAccessible's id, spelled here: MinGW's import library has it as oleacc.dll's data, which a plain
// reference reaches as its import thunk instead.
constexpr GUID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The name that a screen reader reads of an object, through the system's accessibility services.
std::string AccessibleName(IAccessible* accessible, VARIANT which) {
  BSTR name = nullptr;
  std::string text = "(none)";
  if (accessible != nullptr && SUCCEEDED(accessible->get_accName(which, &name)) && name != nullptr) {
    text = platform::Narrow(std::wstring_view(name, ::SysStringLen(name)));
  }
  ::SysFreeString(name);
  if (accessible != nullptr) accessible->Release();
  return text;
}

std::string AccessibleName(HWND window) {
  IAccessible* accessible = nullptr;
  ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), kIAccessible, reinterpret_cast<void**>(&accessible));
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return AccessibleName(accessible, self);
}

// What a screen reader in this process hears the program's live regions say, out of context, as this
// thread takes up its messages.
class LiveRegions {
 public:
  explicit LiveRegions(DWORD process)
      : hook_(::SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, Heard, process,
                                0, WINEVENT_OUTOFCONTEXT),
              &::UnhookWinEvent) {
    current_ = this;
  }
  ~LiveRegions() { current_ = nullptr; }
  LiveRegions(const LiveRegions&) = delete;
  LiveRegions& operator=(const LiveRegions&) = delete;

  // What was heard since the last time, once this thread has taken up its messages.
  std::string Heard() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    return std::exchange(heard_, std::string());
  }

 private:
  static void CALLBACK Heard(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    IAccessible* accessible = nullptr;
    VARIANT which;
    ::VariantInit(&which);
    ::AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child), &accessible, &which);
    if (current_ != nullptr) current_->heard_ += AccessibleName(accessible, which);
  }

  static inline LiveRegions* current_ = nullptr;
  std::unique_ptr<std::remove_pointer_t<HWINEVENTHOOK>, decltype(&::UnhookWinEvent)> hook_;
  std::string heard_;
};

// Waits for `done`, which `program` brings about, once it waits for input: no clock decides. Fails
// here, naming `what`, if the program ends first; one that hangs is ended by the test's own limit,
// and the line it printed says what was awaited.
template <class Done>
bool Await(const char* what, HANDLE program, Done done) {
  std::fprintf(stderr, "awaiting %s\n", what);
  ::WaitForInputIdle(program, INFINITE);
  while (!done()) {
    if (::WaitForSingleObject(program, 0) == WAIT_OBJECT_0) {
      ADD_FAILURE() << "the program ended before " << what;
      return false;
    }
    ::SwitchToThread();
  }
  return true;
}

// What Explorer shows of the file: an icon at every size it draws, the largest 256 pixels, and a
// version that names who made it.
TEST(ProgramFile, HasAnIconAtEverySizeAndAVersionThatNamesItsMaker) {
  const std::string built = test::Environment("TAVROLIN_EXE");
  if (built.empty()) GTEST_SKIP() << "TAVROLIN_EXE names no program";
  const HMODULE exe = ::LoadLibraryExW(platform::Wide(built).c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << ::GetLastError();
  // The icon group: a header of three words, then an entry of 14 bytes for each image, its width
  // (0 for 256) first.
  const HRSRC group = ::FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(::LockResource(::LoadResource(exe, group)));
  ASSERT_NE(bytes, nullptr);
  std::vector<int> sizes;
  const int count = bytes[4] | (bytes[5] << 8);
  for (int i = 0; i < count; ++i) sizes.push_back(bytes[6 + 14 * i] == 0 ? 256 : bytes[6 + 14 * i]);
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
  // The largest draws: Windows reads it as the system's own icons.
  const HICON large = static_cast<HICON>(::LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, 256, 256, 0));
  EXPECT_NE(large, nullptr) << ::GetLastError();
  if (large != nullptr) ::DestroyIcon(large);

  // The version's strings, in the one language it has.
  const HRSRC version = ::FindResourceW(exe, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  ASSERT_NE(version, nullptr);
  const auto* block = static_cast<const char*>(::LockResource(::LoadResource(exe, version)));
  const std::wstring text(reinterpret_cast<const wchar_t*>(block), ::SizeofResource(exe, version) / sizeof(wchar_t));
  for (const wchar_t* value : {L"CompanyName", L"The Tavrolin developers", L"LegalCopyright",
                               L"Copyright (C) 2026 The Tavrolin developers", L"ProductName", L"FileVersion"}) {
    EXPECT_NE(text.find(value), std::wstring::npos) << platform::Narrow(value);
  }
  ::FreeLibrary(exe);
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string built = test::Environment("TAVROLIN_EXE");
    if (built.empty()) GTEST_SKIP() << "TAVROLIN_EXE names no program";
    test::WriteFile(tree_.Path("tavrolin.exe"), test::ReadFile(built));
  }

  // Starts the copy at the top of the tree, from another working folder, and finds its window.
  HWND Start() {
    STARTUPINFOW start{};
    start.cb = sizeof start;
    std::wstring command = L"\"" + platform::Wide(tree_.Path("tavrolin.exe")) + L"\"";
    const std::wstring folder = platform::Wide(elsewhere_.Root());
    EXPECT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &start,
                                 &process_));
    HWND window = nullptr;
    Await("the program's window", process_.hProcess, [&] {
      window = ::FindWindowW(L"TavrolinForm", L"Tavrolin");
      DWORD owner = 0;
      if (window != nullptr) ::GetWindowThreadProcessId(window, &owner);
      return window != nullptr && owner == process_.dwProcessId && ::IsWindowVisible(window);
    });
    return window;
  }

  // The form's controls by their text, as a screen reader lists them.
  static std::map<std::string, HWND> Controls(HWND form) {
    std::map<std::string, HWND> controls;
    for (HWND child = ::GetWindow(form, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t class_name[32];
      ::GetClassNameW(child, class_name, 32);
      controls[platform::Narrow(class_name) + ":" + TextOf(child)] = child;
    }
    return controls;
  }

  DWORD ExitCode() {
    EXPECT_EQ(::WaitForSingleObject(process_.hProcess, INFINITE), WAIT_OBJECT_0) << "the program's end";
    DWORD code = 259;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  void TearDown() override {
    if (process_.hProcess == nullptr) return;
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.hProcess, 99);
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(process_.hThread);
  }

  test::TempTree tree_;
  test::TempTree elsewhere_;
  PROCESS_INFORMATION process_{};
};

TEST_F(Program, RewritesTheTreeBelowItsOwnFolderAndEndsWithClose) {
  tree_.File("a.php", "a\nb");
  tree_.Folder("sub");
  tree_.File("sub/b.php", "c\rd");
  elsewhere_.File("here.php", "e\nf");
  const HWND form = Start();
  ASSERT_NE(form, nullptr);
  auto controls = Controls(form);
  // Besides the controls, the hidden label that names the field, for screen readers.
  ASSERT_EQ(controls.size(), 5u);
  for (const char* control : {"Button:Make files readable", "Button:Close", "Static:Nothing edited yet", "Edit:php",
                              "Static:File ending"}) {
    EXPECT_EQ(controls.count(control), 1u) << control;
  }
  EXPECT_FALSE(::IsWindowVisible(controls["Static:File ending"]));
  // Read from this process, as a screen reader reads it from its own.
  EXPECT_EQ(AccessibleName(controls["Edit:php"]), "File ending");

  LiveRegions live(process_.dwProcessId);
  ::SendMessageW(controls["Button:Make files readable"], BM_CLICK, 0, 0);
  EXPECT_TRUE(Await("Done. Try out!", process_.hProcess,
                    [&] { return TextOf(controls["Static:Nothing edited yet"]) == "Done. Try out!"; }));
  // Spoken once the walk has ended, though the status line has no focus.
  std::string spoken;
  EXPECT_TRUE(Await("the end of the walk spoken", process_.hProcess, [&] { return !(spoken += live.Heard()).empty(); }));
  EXPECT_EQ(spoken, "Done. Try out!");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
  EXPECT_EQ(tree_.Read("sub/b.php"), "c\r\nd");
  EXPECT_EQ(elsewhere_.Read("here.php"), "e\nf");

  ::SendMessageW(controls["Button:Close"], BM_CLICK, 0, 0);
  EXPECT_EQ(ExitCode(), 0u);
}

TEST_F(Program, StopsWithTheBoxAtAReadOnlyFileAndEndsWithTheCloseBox) {
  tree_.File("ro.php", "c\nd");
  test::MakeReadOnly(tree_.Path("ro.php"));
  const HWND form = Start();
  ASSERT_NE(form, nullptr);
  auto controls = Controls(form);
  ::PostMessageW(controls["Button:Make files readable"], BM_CLICK, 0, 0);
  HWND box = nullptr;
  ASSERT_TRUE(Await("the failure box", process_.hProcess,
                    [&] { return (box = ::FindWindowW(L"#32770", L"Tavrolin")) != nullptr; }));
  EXPECT_EQ(TextOf(::GetDlgItem(box, 0xFFFF)),
            "Datei \"" + tree_.Path("ro.php") + "\" kann nicht erstellt werden. " +
                platform::SysErrorMessage(ERROR_ACCESS_DENIED) + ".");
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(Await("the failure box to close", process_.hProcess, [&] { return !::IsWindow(box); }));
  EXPECT_EQ(TextOf(controls["Static:Nothing edited yet"]), "Nothing edited yet");
  EXPECT_EQ(tree_.Read("ro.php"), "c\nd");

  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(ExitCode(), 0u);
}

}  // namespace
