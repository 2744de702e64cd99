// The main window driven as a user drives it: keys, clicks, the status line and the failure box.
// Commands that walk run in a copy of this test program placed at the top of a temporary tree, since
// the window always walks the folder of its own executable.
#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>

#include "platform/exceptions.h"
#include "platform/process_setup.h"
#include "platform/program_path.h"
#include "platform/system_error.h"
#include "platform/ui/failure_text.h"
#include "tests/support/hand_clock.h"
#include "platform/ui/application.h"
#include "shell/U_morvix.h"
#include "tests/support/posix/held_calls.h"
#include "tests/support/posix/posix.h"
#include "tests/support/walk_trace.h"

namespace {

constexpr char kClicksVariable[] = "TAVROLIN_TEST_CLICKS";
constexpr char kHideProcVariable[] = "TAVROLIN_TEST_HIDE_PROC";
constexpr char kWalkVariable[] = "TAVROLIN_TEST_WALK";
constexpr char kKeysVariable[] = "TAVROLIN_TEST_KEYS";
constexpr char kSpokenVariable[] = "TAVROLIN_TEST_SPOKEN";
// "HELD,GO": the descriptors on which the test says that the walk is held, and hears when to let go.
constexpr char kGateVariable[] = "TAVROLIN_TEST_GATE";

using namespace std::chrono_literals;

// Starts the program where the system does not tell it where its executable is: /proc is empty.
// The leak checker needs /proc, so the test turns it off for that one run.
void HideProc() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) {
    std::perror("hiding /proc");
    std::exit(91);
  }
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Lets the window run until the walk that a press started has ended: the button is enabled again.
// The window hears of the end through an event, so this waits for events, not for time; a walk
// that hangs is ended by the test's own limit.
void AwaitWalk(const Tf_morvix& form) {
  while (!form.B_work.isEnabled()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The same under a hand clock: the window hears of the walk's end only through the clock.
void AwaitWalk(const Tf_morvix& form, test::HandClock& clock) {
  while (!form.B_work.isEnabled()) {
    clock.AwaitNudge();
    clock.DeliverNudges();
  }
}

// The walk held by the test at test::kHeldAtFile: waits until it is, and later lets it go.
class Gate {
 public:
  Gate() {
    const char* fds = std::getenv(kGateVariable);
    if (fds == nullptr || std::sscanf(fds, "%d,%d", &held_, &go_) != 2) held_ = go_ = -1;
  }
  bool Holds() const { return held_ >= 0; }
  // False, having said so, where the test ended before it held the walk.
  bool AwaitHeld() const {
    char byte;
    if (::read(held_, &byte, 1) == 1) return true;
    std::cout << "the test never said that it held the walk\n" << std::flush;
    return false;
  }
  void LetGo() const { (void)!::write(go_, "g", 1); }

 private:
  int held_ = -1, go_ = -1;
};

// What has the focus, by its text, as a screen reader names it.
std::string FocusName() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* button = qobject_cast<QPushButton*>(focus)) return button->text().toStdString();
  return focus != nullptr ? focus->metaObject()->className() : "nothing";
}

// Answers each failure box that the application shows, as it shows it, and tells what it showed; an
// information box also with its parent and the status of `form` as it showed.
class BoxWatcher : public QObject {
 public:
  explicit BoxWatcher(const Tf_morvix* form = nullptr) : form_(form) { QApplication::instance()->installEventFilter(this); }
  // `before_ok` runs in the failure box's own loop, before OK is pressed.
  explicit BoxWatcher(std::function<void(QMessageBox&)> before_ok) : before_ok_(std::move(before_ok)) {
    QApplication::instance()->installEventFilter(this);
  }
  ~BoxWatcher() override { QApplication::instance()->removeEventFilter(this); }
  std::string Take() { return std::exchange(shown_, std::string()); }
  std::string TakeInformation() { return std::exchange(info_, std::string()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box == nullptr || event->type() != QEvent::Show) return false;
    std::ostringstream seen;
    if (box->icon() == QMessageBox::Information) {
      seen << "info title=" << box->windowTitle().toStdString() << " icon=information"
           << " buttons=" << box->buttons().size() << ":" << box->buttons().front()->text().toStdString()
           << " modal=" << (box->windowModality() == Qt::ApplicationModal ? "app" : "other")
           << " parent=" << (form_ != nullptr && box->parentWidget() == form_ ? "form" : "other")
           << " status=" << (form_ != nullptr ? form_->L_errorlog.Caption() : "") << " text=" << box->text().toStdString();
      info_ += seen.str() + "\n";
      QMetaObject::invokeMethod(box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
      return false;
    }
    seen << "title=" << box->windowTitle().toStdString()
         << " icon=" << (box->icon() == QMessageBox::Critical ? "stop" : "other")
         << " buttons=" << box->buttons().size() << ":" << box->buttons().front()->text().toStdString()
         << " modal=" << (box->windowModality() == Qt::ApplicationModal ? "app" : "other")
         << " parent=" << (box->parentWidget() == nullptr ? "none" : box->parentWidget() == f_morvix ? "main" : "other")
         << " text=" << box->text().toStdString();
    shown_ = seen.str();
    // Pressed once the box's own loop runs, as a user presses it.
    QMetaObject::invokeMethod(
        box,
        [this, box] {
          if (before_ok_) before_ok_(*box);
          box->button(QMessageBox::Ok)->click();
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  const Tf_morvix* form_ = nullptr;
  std::function<void(QMessageBox&)> before_ok_;
  std::string shown_;
  std::string info_;
};

// Lets the window run until it is the active one: the system tells it through an event.
void AwaitActive(QWidget& window) {
  window.activateWindow();
  while (!window.isActiveWindow()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The child's part: one click of Make files readable for each ending in the list, printing the
// status line, and the failure box when one was shown, after each.
int RunClicks(const std::string& endings) {
  platform::Application().CreateForm(f_morvix);
  Tf_morvix& form = *f_morvix;
  form.show();
  BoxWatcher boxes(&form);
  std::istringstream list(endings);
  for (std::string ending; std::getline(list, ending, ',');) {
    form.E_fileend.SetText(ending);
    QTest::mouseClick(&form.B_work, Qt::LeftButton);
    AwaitWalk(form);
    std::cout << "status=" << form.L_errorlog.Caption() << "\n";
    if (const std::string box = boxes.Take(); !box.empty()) std::cout << "box " << box << "\n";
    std::cout << boxes.TakeInformation();
  }
  return 0;
}

// The child's part under a screen reader (screen_reader.py), which it tells of each step by the name
// of its window, and waits for until the reader has heard that far (a byte on the input), answering
// the reader meanwhile: "ready" once the toolkit is on the accessibility bus; then for each ending
// in the list a press of Make files readable, "step N, box" while a failure box has the
// focus, and "step N" once the walk has ended; then "end", and the reader answered until the input
// ends.
class Reader {
 public:
  Reader() : input_(0, QSocketNotifier::Read) {
    QObject::connect(&input_, &QSocketNotifier::activated, [this] {
      char byte;
      if (::read(0, &byte, 1) == 1) ++heard_; else ended_ = true;
    });
  }
  void Step(QWidget& window, const std::string& name) {
    const int heard = heard_;
    window.setAccessibleName(QString::fromStdString(name));
    while (heard_ == heard && !ended_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  void End(QWidget& window) {
    window.setAccessibleName("end");
    while (!ended_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

 private:
  QSocketNotifier input_;
  int heard_ = 0;
  bool ended_ = false;
};

int RunSpoken(const std::string& endings) {
  platform::Application().CreateForm(f_morvix);
  Tf_morvix& form = *f_morvix;
  form.show();
  AwaitActive(form);
  while (!QAccessible::isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Reader reader;
  reader.Step(form, "ready");
  int step = 0;
  // Each failure box is told of once it has the focus, and answered once the reader has heard it.
  BoxWatcher boxes([&](QMessageBox& box) {
    while (QApplication::focusWidget() == nullptr || QApplication::focusWidget()->window() != &box) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    reader.Step(form, "step " + std::to_string(step) + ", box");
  });
  std::istringstream list(endings);
  for (std::string ending; std::getline(list, ending, ',');) {
    ++step;
    form.E_fileend.SetText(ending);
    // Pressed while it has the focus, as a key presses it.
    form.B_work.setFocus();
    form.B_work.click();
    AwaitWalk(form);
    reader.Step(form, "step " + std::to_string(step));
  }
  reader.End(form);
  return 0;
}

// The child's part for the keys that press the focused button: one press each of Space, Return and
// Enter on Make files readable, with how often it was clicked and the status after it.
int RunKeys() {
  Tf_morvix form;
  form.show();
  AwaitActive(form);
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    form.B_work.setFocus();
    int clicks = 0;
    const auto connection = QObject::connect(&form.B_work, &QPushButton::clicked, [&] { ++clicks; });
    form.L_errorlog.SetText("before");
    Press(key);
    AwaitWalk(form);
    QObject::disconnect(connection);
    std::cout << (key == Qt::Key_Space ? "Key_Space" : key == Qt::Key_Return ? "Key_Return" : "Key_Enter")
              << " clicks=" << clicks << " status=" << form.L_errorlog.Caption() << "\n";
  }
  return 0;
}

// The child's part for a walk watched on a hand clock: the status at the press; a second press
// before the window has heard of the walk's end; one tick while the test holds the walk; the end;
// then where the focus is and where the keys take it.
int RunTrace(test::HandClock& clock) {
  const Gate gate;
  if (!gate.Holds()) return 94;
  Tf_morvix form;
  form.show();
  AwaitActive(form);
  std::string last;
  const auto seen = [&] {
    const std::string now = form.L_errorlog.Caption();
    if (now != last) std::cout << "seen=" << now << "\n";
    last = now;
  };
  form.B_work.setFocus();
  Press(Qt::Key_Return);
  seen();
  std::cout << "during: focus=" << FocusName() << "\n";
  QTest::mouseClick(&form.B_work, Qt::LeftButton);
  form.B_workClick(&form.B_work);
  std::cout << "again: work=" << form.B_work.isEnabled() << " field=" << form.E_fileend.isEnabled()
            << " status=" << form.L_errorlog.Caption().substr(0, 13) << "\n";
  if (!gate.AwaitHeld()) return 93;
  clock.Advance(100ms);
  seen();
  gate.LetGo();
  AwaitWalk(form, clock);
  seen();
  std::cout << "status=" << form.L_errorlog.Caption() << " focus=" << FocusName() << "\n";
  Press(Qt::Key_Tab);
  std::cout << "tab=" << FocusName() << "\n";
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  std::cout << "backtab=" << FocusName() << "\n";
  form.L_errorlog.SetText("again");
  Press(Qt::Key_Space);
  AwaitWalk(form, clock);
  std::cout << "space=" << form.L_errorlog.Caption() << "\n";
  return 0;
}

// The child's part for a walk cut short: the program as it runs, closed by Close or by the close
// box while the walk is held by the test, once it has shown progress on a tick. The walk is let go
// only then, and its end awaited before the loop may end, so that a walk not told to stop at once
// goes on past the held file however quickly the loop would have ended. The program's own exit code
// is the child's.
int RunClosedMidWalk(test::HandClock& clock, bool close_box) {
  const Gate gate;
  if (!gate.Holds()) return 94;
  platform::Application().CreateForm(f_morvix);
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(&f_morvix->B_work, Qt::LeftButton);
    if (!gate.AwaitHeld()) std::exit(93);
    clock.Advance(100ms);
    std::cout << "closed at " << f_morvix->L_errorlog.Caption() << "\n" << std::flush;
    if (close_box) {
      f_morvix->close();
    } else {
      QTest::mouseClick(&f_morvix->B_close, Qt::LeftButton);
    }
    std::cout << "visible=" << f_morvix->isVisible() << "\n" << std::flush;
    gate.LetGo();
    // The nudge of the walk's end, left for the window: its end is the application's to handle.
    clock.AwaitNudge();
  });
  platform::Application().Run();
  return 0;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    AwaitActive(form_);
  }
  Tf_morvix form_;
};

TEST_F(WindowTest, StartsWithItsDesignAndTheFocusOnClose) {
  EXPECT_EQ(form_.windowTitle(), "Tavrolin");
  EXPECT_EQ(form_.E_fileend.Text(), "php");
  EXPECT_EQ(form_.L_errorlog.Caption(), "Nothing edited yet");
  EXPECT_EQ(form_.B_work.text(), "Make files readable");
  EXPECT_EQ(form_.B_close.text(), "Close");
  EXPECT_FALSE(form_.Memo1.isVisible());
  EXPECT_EQ(form_.Memo1.Lines.Text(), "Memo1");
  EXPECT_EQ(QApplication::focusWidget(), &form_.B_close);
}

TEST_F(WindowTest, TabCyclesTheControlsAndNeverReachesTheHiddenField) {
  const std::vector<QWidget*> forward = {&form_.B_work, &form_.E_fileend, &form_.B_close, &form_.B_work};
  for (QWidget* expected : forward) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected);
  }
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), &form_.B_close);
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), &form_.E_fileend);
}

TEST_F(WindowTest, EnterAndEscapeInTheFieldDoNothing) {
  form_.E_fileend.setFocus();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) Press(key);
  QApplication::processEvents();
  EXPECT_TRUE(form_.isVisible());
  EXPECT_EQ(form_.L_errorlog.Caption(), "Nothing edited yet");
  EXPECT_EQ(QApplication::focusWidget(), &form_.E_fileend);
}

TEST_F(WindowTest, ScreenReadersSeeEveryCaptionAndTheEnding) {
  const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  EXPECT_EQ(name(&form_.B_work), "Make files readable");
  EXPECT_EQ(name(&form_.B_close), "Close");
  EXPECT_EQ(name(&form_.L_errorlog), "Nothing edited yet");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&form_.E_fileend)->text(QAccessible::Value), "php");
  EXPECT_EQ(name(&form_.E_fileend), "File ending");
}

TEST(WindowLayout, EveryCaptionShowsWhole) {
  Tf_morvix form;
  form.show();
  for (QPushButton* button : {&form.B_work, &form.B_close}) {
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
  }
  for (const char* status : {"Nothing edited yet", "Done. Try out!", "Rewriting... 999,999"}) {
    form.L_errorlog.SetText(status);
    EXPECT_GE(form.L_errorlog.width(), form.L_errorlog.sizeHint().width()) << status;
  }
  EXPECT_TRUE(form.rect().contains(form.B_close.geometry()));
  EXPECT_TRUE(form.rect().contains(form.L_errorlog.geometry()));
}

TEST(FailureBox, AddsAPeriodOnlyAfterACharacterThatSortsAfterOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"Stream-Schreibfehler", "Stream-Schreibfehler."}, {"ends.", "ends."},
      {"ends!", "ends!"}, {"(x)", "(x)"}, {"/tmp/", "/tmp/."}, {"Kapazität", "Kapazität."}};
  for (const auto& [message, shown] : cases) EXPECT_EQ(platform::FailureText(message), shown) << message;
}

// The file a failure stopped at, on a line of its own below the message, as it stands: the period
// ends the message. Memory that ran out reads as the system says it.
TEST(FailureBox, NamesTheFileBelowTheMessage) {
  const std::pair<platform::Exception, std::string> cases[] = {
      {platform::EReadError(test::kReadError, "/tmp/a.php"), "Stream-Lesefehler.\n/tmp/a.php"},
      {platform::EWriteError(test::kWriteError, "/tmp/b\n.php"), "Stream-Schreibfehler.\n/tmp/b\n.php"},
      {platform::EInvalidOperation(test::kCapacityError, "/tmp/c"), "Text überschreitet Memo-Kapazität.\n/tmp/c"},
      {platform::OutOfMemoryError("/tmp/d."), platform::SysErrorMessage(ENOMEM) + ".\n/tmp/d."},
      {platform::EReadError(test::kReadError), "Stream-Lesefehler."}};
  for (const auto& [failure, shown] : cases) EXPECT_EQ(platform::FailureText(failure), shown) << failure.what();
  EXPECT_EQ(platform::FailureText(std::bad_alloc()), platform::SysErrorMessage(ENOMEM) + ".");
}

// Closing the main window, by its frame or by Close, ends the message loop; the program then ends.
TEST(Program, CloseAndTheCloseBoxEndTheMessageLoop) {
  platform::TApplication& app = platform::Application();
  app.CreateForm(f_morvix);
  const std::function<void()> ways[] = {[] { f_morvix->close(); },
                                        [] { QTest::keyClick(&f_morvix->B_close, Qt::Key_Space); },
                                        [] { QTest::keyClick(&f_morvix->B_close, Qt::Key_Return); },
                                        [] { QTest::mouseClick(&f_morvix->B_close, Qt::LeftButton); }};
  // A loop that does not end is ended by the test's own limit.
  for (const auto& way : ways) {
    QTimer::singleShot(0, way);
    app.Run();
  }
}

// A copy of this test program at the top of a tree, started from another working folder.
class FromItsOwnFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string copy = tree_.Path("tavrolin-window-test");
    test::WriteFile(copy, test::ReadFile(platform::ProgramPath()));
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  }

  // Runs the copy, clicking once for each ending, and returns what it printed.
  std::string Clicks(const std::string& endings, bool hide_proc = false) {
    return Run((hide_proc ? kHideProcVariable + std::string("=1 ASAN_OPTIONS=detect_leaks=0 ") : "") +
               kClicksVariable + "='" + endings + "'");
  }
  // Runs the copy in one of its walk modes, held by this test before it puts the kHeldAtFile-th
  // file in place until the child lets go.
  std::string Walk(const std::string& mode) {
    int held[2], go[2];
    EXPECT_EQ(::pipe(held), 0);
    EXPECT_EQ(::pipe(go), 0);
    const test::TempTree out;
    const std::string output = out.Path("output");
    const std::string program = tree_.Path("tavrolin-window-test");
    const std::string gate = std::to_string(held[0]) + "," + std::to_string(go[1]);
    const test::HeldEnd end = test::RunHeldAt(
        [&] {
          const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (fd < 0 || ::dup2(fd, 1) < 0 || ::chdir(elsewhere_.Root().c_str()) != 0) return 96;
          ::close(held[1]);
          ::close(go[0]);
          ::setenv(kWalkVariable, mode.c_str(), 1);
          ::setenv(kGateVariable, gate.c_str(), 1);
          // The leak checker would trace the program's threads, which this test traces already.
          ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
          ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
          return 97;
        },
        InTheTree(test::Renames()), test::kHeldAtFile, [&] {
          char byte;
          EXPECT_EQ(::write(held[1], "h", 1), 1);
          EXPECT_EQ(::read(go[0], &byte, 1), 1) << "the child never let the walk go";
          return test::AtTheCall::kGoOn;
        });
    for (int fd : {held[0], held[1], go[0], go[1]}) ::close(fd);
    const std::string printed = test::ReadFile(output);
    EXPECT_TRUE(end.held) << "the walk never came to file " << test::kHeldAtFile << ": " << printed;
    EXPECT_EQ(end.exit_code, 0) << printed;
    return printed;
  }

  // Only the renames in the tree: the toolkit may keep caches of its own elsewhere.
  test::CallsToCount InTheTree(test::CallsToCount calls) const {
    calls.counts = [root = tree_.Root()](const test::Call& call) {
      return (test::PathOfDescriptor(call, 0) + "/").starts_with(root);
    };
    return calls;
  }

  std::string Run(const std::string& variables) {
    const std::string command =
        "cd '" + elsewhere_.Root() + "' && " + variables + " '" + tree_.Path("tavrolin-window-test") + "'";
    std::string output;
    FILE* child = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    EXPECT_EQ(::pclose(child), 0) << output;
    return output;
  }

  test::TempTree tree_;
  test::TempTree elsewhere_;
};

TEST_F(FromItsOwnFolder, WalksTheExecutablesFolderWhateverTheWorkingFolder) {
  tree_.File("a.php", "a\nb");
  tree_.Folder("sub");
  tree_.File("sub/b.php", "c\rd");
  elsewhere_.File("here.php", "e\nf");
  EXPECT_EQ(Clicks("php"), "status=Done. Try out!\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
  EXPECT_EQ(tree_.Read("sub/b.php"), "c\r\nd");
  EXPECT_EQ(elsewhere_.Read("here.php"), "e\nf");
}

TEST_F(FromItsOwnFolder, RunsAgainAndWithAnotherEnding) {
  tree_.File("a.php", "a\nb");
  tree_.File("b.txt", "c\nd");
  test::FsEvents events;
  events.Watch(tree_.Root());
  EXPECT_EQ(Clicks("php,php,xyz,txt"), "status=Done. Try out!\nstatus=Done. Try out!\nstatus=Done. Try out!\n"
                                       "status=Done. Try out!\n");
  EXPECT_EQ(events.Replaced(), (std::vector<std::string>{tree_.Path("a.php"), tree_.Path("a.php"),
                                                         tree_.Path("b.txt")}));
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
  EXPECT_EQ(tree_.Read("b.txt"), "c\r\nd");
}

TEST_F(FromItsOwnFolder, AFailureIsShownInABoxAndTheStatusKeepsItsText) {
  tree_.File("a.txt", "a\nb");
  tree_.File("ro.php", "c\nd");
  test::MakeReadOnly(tree_.Path("ro.php"));
  const std::string box = "box title=Tavrolin icon=stop buttons=1:OK modal=app parent=main text=" +
                          platform::FailureText(test::CreateMessage(tree_.Path("ro.php"), platform::SysErrorMessage(EACCES))) +
                          "\n";
  EXPECT_EQ(Clicks("php,txt,php"), "status=Nothing edited yet\n" + box + "status=Done. Try out!\n" +
                                       "status=Done. Try out!\n" + box);
  EXPECT_EQ(tree_.Read("ro.php"), "c\nd");
  EXPECT_EQ(tree_.Read("a.txt"), "a\r\nb");
}

// In a tree of a million files the user must find the file that stopped the walk.
TEST_F(FromItsOwnFolder, AFailureThatNamesNoFileShowsItsPathBelow) {
  const std::string path = tree_.Path("huge.php");
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Larger than the field takes: refused before a byte is read. Sparse: it costs no disk.
    ASSERT_EQ(::ftruncate(fd, off_t{platform::TStrings::kDefaultCapacity} + 1), 0);
    ::close(fd);
  }
  EXPECT_EQ(Clicks("php"), "status=Nothing edited yet\nbox title=Tavrolin icon=stop buttons=1:OK modal=app parent=main "
                           "text=Text überschreitet Memo-Kapazität.\n" + path + "\n");
}

// Files that are not text: the walk is done, and then a box tells how many it left and why, and
// names the first ten by their paths below the program's folder; a walk that fails shows its failure
// alone. The field keeps the text it had.
TEST_F(FromItsOwnFolder, FilesThatAreNotTextAreNamedInAnInformationBoxOnceDone) {
  using namespace std::string_literals;
  tree_.File("a.php", "a\nb");
  tree_.Folder("sub");
  for (int i = 0; i < 12; ++i) tree_.File("sub/n" + std::to_string(10 + i) + ".php", "\xFF\xFE" "a\0\r\0\n\0"s);
  tree_.File("b.php", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s);
  const std::string info =
      "info title=Tavrolin icon=information buttons=1:OK modal=app parent=form status=Done. Try out! text="
      "13 files were left as they were: each holds a zero byte, so they are not text files (they may be pictures, "
      "archives or UTF-16 text), and changing their line breaks would damage them.\n\n"
      "b.php\nsub/n10.php\nsub/n11.php\nsub/n12.php\nsub/n13.php\nsub/n14.php\nsub/n15.php\nsub/n16.php\n"
      "sub/n17.php\nsub/n18.php\nand 3 more.\n";
  EXPECT_EQ(Clicks("php,txt"), "status=Done. Try out!\n" + info + "status=Done. Try out!\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
  EXPECT_EQ(tree_.Read("b.php"), "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s);

  tree_.File("c.php", "c\nd");
  test::MakeReadOnly(tree_.Path("c.php"));
  EXPECT_EQ(Clicks("php"), "status=Nothing edited yet\nbox title=Tavrolin icon=stop buttons=1:OK modal=app parent=main text=" +
                               platform::FailureText(test::CreateMessage(tree_.Path("c.php"), platform::SysErrorMessage(EACCES))) +
                               "\n");
}

TEST_F(FromItsOwnFolder, WalksNothingWhenTheSystemDoesNotTellWhereItIs) {
  tree_.File("a.php", "a\nb");
  elsewhere_.File("here.php", "e\nf");
  EXPECT_EQ(Clicks("php", true), "status=Nothing edited yet\nbox title=Tavrolin icon=stop buttons=1:OK modal=app parent=main text=" +
                                     platform::FailureText(test::OpenMessage("/proc/self/exe", platform::SysErrorMessage(ENOENT))) +
                                     "\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\nb");
  EXPECT_EQ(elsewhere_.Read("here.php"), "e\nf") << "the working folder is not the program's";
}

// A screen reader on a desktop of its own (screen_reader.py) hears the window as Orca does: the field
// by its name; the end of a walk where the focus is, though the status line has none; a failure in
// its box. Each step is heard before the next begins.
TEST_F(FromItsOwnFolder, AScreenReaderHearsTheFieldsNameAndTheEndOfEachWalk) {
  tree_.File("a.php", "a\nb");
  tree_.File("ro.txt", "c\nd");
  test::MakeReadOnly(tree_.Path("ro.txt"));
  const std::string failure =
      platform::FailureText(test::CreateMessage(tree_.Path("ro.txt"), platform::SysErrorMessage(EACCES)));
  EXPECT_EQ(Run(kSpokenVariable + std::string("=php,txt ASAN_OPTIONS=detect_leaks=0 /usr/bin/python3 '") +
                TAVROLIN_SCREEN_READER + "'"),
            "field 'File ending'\n"
            "-- ready\n"
            "focus push button 'Make files readable'\n"
            "focus push button 'Close'\n"
            "focus push button 'Make files readable'\n"
            "description of push button 'Make files readable': Done. Try out!\n"
            "-- step 1\n"
            "focus push button 'Close'\n"
            "focus push button 'Make files readable'\n"
            "focus push button 'OK' in alert: " + failure + "\n"
            "-- step 2, box\n"
            "-- step 2\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
}

TEST_F(FromItsOwnFolder, EnterAndSpacePressTheFocusedButton) {
  tree_.File("a.php", "a\nb");
  EXPECT_EQ(Run(kKeysVariable + std::string("=1")),
            "Key_Space clicks=1 status=Done. Try out!\nKey_Return clicks=1 status=Done. Try out!\n"
            "Key_Enter clicks=1 status=Done. Try out!\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\r\nb");
}

TEST(BackgroundWork, ShowsProgressAtMostTenTimesASecondAndItsEndAtOnce) { test::ExpectProgressAtMostTenTimesASecond(); }

TEST_F(FromItsOwnFolder, AWalkShowsItsProgressTakesNoSecondPressAndLeavesTheKeysAsTheyWere) {
  const auto files = test::FilesToWalk(tree_);
  test::ExpectTraceOfAWalk(Walk("trace"), files, "QLineEdit");
  for (const std::string& name : files) ASSERT_EQ(tree_.Read(name), "a\r\nb") << name;
}

// Close and the close box during a walk end it after the file it is rewriting, and the program
// with exit code 0 (Walk checks it): that file and those before it new, those after it old, and no
// temporary behind.
class ClosedMidWalk : public FromItsOwnFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClosedMidWalk, EndsAfterTheCurrentFile) {
  const auto files = test::FilesToWalk(tree_);
  test::ExpectAWalkClosedMidWay(tree_, Walk(GetParam()), files);
}

INSTANTIATE_TEST_SUITE_P(ByCloseAndByTheCloseBox, ClosedMidWalk, ::testing::Values("close", "closebox"));

TEST_F(FromItsOwnFolder, NeverRecreatesItsOwnExecutable) {
  const std::string program = tree_.Path("tavrolin-window-test");
  const std::string before = test::ReadFile(program);
  // "est" ends the program's own name. No executable is text: it is left, and named as such.
  const std::string output = Clicks("est");
  EXPECT_EQ(output, "status=Done. Try out!\ninfo title=Tavrolin icon=information buttons=1:OK modal=app parent=form "
                    "status=Done. Try out! text=1 file was left as it was: it holds a zero byte, so it is not a text "
                    "file (it may be a picture, an archive or UTF-16 text), and changing its line breaks would damage "
                    "it.\n\ntavrolin-window-test\n");
  EXPECT_EQ(test::ReadFile(program), before);
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpProcess();
  if (std::getenv(kHideProcVariable) != nullptr) HideProc();
  // Without a display, and without a platform named, Qt would abort, also when ctest only lists
  // the tests: these tests never need a screen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // In the walk modes the window's ticks come from a hand clock, made before the application and
  // its forms, whose tickers take their time from it until they are gone.
  std::optional<test::HandClock> clock;
  if (std::getenv(kWalkVariable) != nullptr) clock.emplace();
  platform::TApplication application(argc, argv);
  application.Initialize();
  application.SetTitle("Tavrolin");
  if (const char* clicks = std::getenv(kClicksVariable)) return RunClicks(clicks);
  if (std::getenv(kKeysVariable) != nullptr) return RunKeys();
  if (const char* spoken = std::getenv(kSpokenVariable)) return RunSpoken(spoken);
  if (const char* walk = std::getenv(kWalkVariable)) {
    return std::string(walk) == "trace" ? RunTrace(*clock) : RunClosedMidWalk(*clock, std::string(walk) == "closebox");
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
