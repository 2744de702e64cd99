// The main window driven as a user drives it: keys, clicks, the status line and the failure box.
// Commands that walk run in a copy of this test program placed at the top of a temporary tree, since
// the window always walks the folder of its own executable.
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "platform/program_path.h"
#include "platform/ui/application.h"
#include "shell/U_morvix.h"
#include "tests/support/posix/posix.h"
#include "tests/support/walk_trace.h"

namespace {

constexpr char kClicksVariable[] = "TAVROLIN_TEST_CLICKS";
constexpr char kHideProcVariable[] = "TAVROLIN_TEST_HIDE_PROC";
constexpr char kWalkVariable[] = "TAVROLIN_TEST_WALK";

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
void AwaitWalk(const Tf_morvix& form) {
  QElapsedTimer waited;
  waited.start();
  while (!form.B_work.isEnabled() && waited.elapsed() < 60000) QTest::qWait(1);
}

// What has the focus, by its text, as a screen reader names it.
std::string FocusName() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* button = qobject_cast<QPushButton*>(focus)) return button->text().toStdString();
  return focus != nullptr ? focus->metaObject()->className() : "nothing";
}

// Answers the next failure box that the application shows, and tells what it showed.
class BoxWatcher {
 public:
  BoxWatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      std::ostringstream seen;
      seen << "title=" << box->windowTitle().toStdString()
           << " icon=" << (box->icon() == QMessageBox::Critical ? "stop" : "other")
           << " buttons=" << box->buttons().size() << ":" << box->buttons().front()->text().toStdString()
           << " modal=" << (box->windowModality() == Qt::ApplicationModal ? "app" : "other")
           << " text=" << box->text().toStdString();
      shown_ = seen.str();
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  std::string Take() { return std::exchange(shown_, std::string()); }

 private:
  QTimer timer_;
  std::string shown_;
};

// The child's part: one click of Make files readable for each ending in the list, printing the
// status line, and the failure box when one was shown, after each.
int RunClicks(const std::string& endings) {
  Tf_morvix form;
  form.show();
  BoxWatcher boxes;
  std::istringstream list(endings);
  for (std::string ending; std::getline(list, ending, ',');) {
    form.E_fileend.SetText(ending);
    QTest::mouseClick(&form.B_work, Qt::LeftButton);
    AwaitWalk(form);
    std::cout << "status=" << form.L_errorlog.Caption() << "\n";
    if (const std::string box = boxes.Take(); !box.empty()) std::cout << "box " << box << "\n";
  }
  return 0;
}

// The child's part for a walk watched from a timer: every status the window shows, with the time
// since the last change; a second press as soon as the walk shows progress; then, once the walk
// has ended, where the focus is and where the keys take it.
int RunTrace() {
  Tf_morvix form;
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowActive(&form)) return 90;
  QElapsedTimer clock;
  clock.start();
  std::string last = form.L_errorlog.Caption();
  qint64 changed = 0;
  bool pressed_again = false;
  QTimer sampler;
  sampler.setInterval(1);
  const auto sample = [&] {
    const std::string now = form.L_errorlog.Caption();
    if (now != last) {
      std::cout << "seen=" << now << " after_ms=" << clock.elapsed() - changed << "\n";
      last = now;
      changed = clock.elapsed();
    }
    if (!pressed_again && now.starts_with("Rewriting... ") && now != "Rewriting... 0") {
      pressed_again = true;
      QTest::mouseClick(&form.B_work, Qt::LeftButton);
      form.B_workClick(&form.B_work);
      std::cout << "again: work=" << form.B_work.isEnabled() << " field=" << form.E_fileend.isEnabled()
                << " status=" << form.L_errorlog.Caption().substr(0, 13) << "\n";
    }
  };
  QObject::connect(&sampler, &QTimer::timeout, sample);
  sampler.start();
  form.B_work.setFocus();
  Press(Qt::Key_Return);
  std::cout << "during: focus=" << FocusName() << "\n";
  AwaitWalk(form);
  sample();  // the last status, which the timer may not have seen yet
  sampler.stop();
  std::cout << "status=" << form.L_errorlog.Caption() << " focus=" << FocusName() << "\n";
  Press(Qt::Key_Tab);
  std::cout << "tab=" << FocusName() << "\n";
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  std::cout << "backtab=" << FocusName() << "\n";
  form.L_errorlog.SetText("again");
  Press(Qt::Key_Space);
  AwaitWalk(form);
  std::cout << "space=" << form.L_errorlog.Caption() << "\n";
  return 0;
}

// The child's part for a walk cut short: the program as it runs, closed by Close or by the close
// box as soon as the walk shows progress. The program's own exit code is the child's.
int RunClosedMidWalk(bool close_box) {
  platform::Application().CreateForm(f_morvix);
  QTimer sampler;
  sampler.setInterval(1);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const std::string now = f_morvix->L_errorlog.Caption();
    if (now.starts_with("Rewriting... ") && now != "Rewriting... 0") {
      sampler.stop();
      std::cout << "closed at " << now << "\n" << std::flush;
      if (close_box) {
        f_morvix->close();
      } else {
        QTest::mouseClick(&f_morvix->B_close, Qt::LeftButton);
      }
      std::cout << "visible=" << f_morvix->isVisible() << "\n" << std::flush;
    }
  });
  sampler.start();
  QTimer::singleShot(0, [] { QTest::mouseClick(&f_morvix->B_work, Qt::LeftButton); });
  platform::Application().Run();
  return 0;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.show();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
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

TEST_F(WindowTest, EnterAndSpacePressTheFocusedButton) {
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    form_.B_work.setFocus();
    int clicks = 0;
    const auto connection = QObject::connect(&form_.B_work, &QPushButton::clicked, [&] { ++clicks; });
    // An ending that nothing in the test program's folder has: this walk must not change a file.
    form_.E_fileend.SetText("~q~");
    Press(key);
    AwaitWalk(form_);
    QObject::disconnect(connection);
    EXPECT_EQ(clicks, 1) << QTest::toString(key);
    EXPECT_EQ(form_.L_errorlog.Caption(), "Done. Try out!");
  }
}

TEST_F(WindowTest, ScreenReadersSeeEveryCaptionAndTheEnding) {
  const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  EXPECT_EQ(name(&form_.B_work), "Make files readable");
  EXPECT_EQ(name(&form_.B_close), "Close");
  EXPECT_EQ(name(&form_.L_errorlog), "Nothing edited yet");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&form_.E_fileend)->text(QAccessible::Value), "php");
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

// Closing the main window, by its frame or by Close, ends the message loop; the program then ends.
TEST(Program, CloseAndTheCloseBoxEndTheMessageLoop) {
  platform::TApplication& app = platform::Application();
  app.CreateForm(f_morvix);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "the message loop did not end";
    platform::Application().exit(1);
  });
  const std::function<void()> ways[] = {[] { f_morvix->close(); },
                                        [] { QTest::keyClick(&f_morvix->B_close, Qt::Key_Space); },
                                        [] { QTest::keyClick(&f_morvix->B_close, Qt::Key_Return); },
                                        [] { QTest::mouseClick(&f_morvix->B_close, Qt::LeftButton); }};
  for (const auto& way : ways) {
    watchdog.start(10000);
    QTimer::singleShot(0, way);
    app.Run();
    watchdog.stop();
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
  // Runs the copy in one of its walk modes.
  std::string Walk(const std::string& mode) { return Run(kWalkVariable + ("=" + mode)); }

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
  ASSERT_EQ(::chmod(tree_.Path("ro.php").c_str(), 0444), 0);
  const std::string box = "box title=Tavrolin icon=stop buttons=1:OK modal=app text=Datei \"" +
                          tree_.Path("ro.php") + "\" kann nicht erstellt werden. Permission denied.\n";
  EXPECT_EQ(Clicks("php,txt,php"), "status=Nothing edited yet\n" + box + "status=Done. Try out!\n" +
                                       "status=Done. Try out!\n" + box);
  EXPECT_EQ(tree_.Read("ro.php"), "c\nd");
  EXPECT_EQ(tree_.Read("a.txt"), "a\r\nb");
}

TEST_F(FromItsOwnFolder, WalksNothingWhenTheSystemDoesNotTellWhereItIs) {
  tree_.File("a.php", "a\nb");
  elsewhere_.File("here.php", "e\nf");
  EXPECT_EQ(Clicks("php", true), "status=Nothing edited yet\nbox title=Tavrolin icon=stop buttons=1:OK modal=app text=" +
                                     test::OpenMessage("/proc/self/exe", "No such file or directory") + ".\n");
  EXPECT_EQ(tree_.Read("a.php"), "a\nb");
  EXPECT_EQ(elsewhere_.Read("here.php"), "e\nf") << "the working folder is not the program's";
}

TEST_F(FromItsOwnFolder, AWalkShowsItsProgressTakesNoSecondPressAndLeavesTheKeysAsTheyWere) {
  const auto files = test::ManyFiles(tree_, 4000);
  test::ExpectTraceOfAWalk(Walk("trace"), files, "QLineEdit");
  for (const std::string& name : files) ASSERT_EQ(tree_.Read(name), "a\r\nb") << name;
}

// Close and the close box during a walk end it after the file it is rewriting, and the program
// with exit code 0 (Run checks it): every file old or new, and no temporary behind.
class ClosedMidWalk : public FromItsOwnFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClosedMidWalk, EndsAfterTheCurrentFile) {
  const auto files = test::ManyFiles(tree_, 20000);
  test::ExpectAWalkClosedMidWay(tree_, Walk(GetParam()), files);
}

INSTANTIATE_TEST_SUITE_P(ByCloseAndByTheCloseBox, ClosedMidWalk, ::testing::Values("close", "closebox"));

TEST_F(FromItsOwnFolder, NeverRecreatesItsOwnExecutable) {
  const std::string program = tree_.Path("tavrolin-window-test");
  const std::string before = test::ReadFile(program);
  // "est" ends the program's own name.
  const std::string output = Clicks("est");
  EXPECT_EQ(output, "status=Nothing edited yet\nbox title=Tavrolin icon=stop buttons=1:OK modal=app text=Datei \"" +
                        program + "\" kann nicht erstellt werden. Text file busy.\n");
  EXPECT_EQ(test::ReadFile(program), before);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kHideProcVariable) != nullptr) HideProc();
  platform::TApplication application(argc, argv);
  application.Initialize();
  application.SetTitle("Tavrolin");
  if (const char* clicks = std::getenv(kClicksVariable)) return RunClicks(clicks);
  if (const char* walk = std::getenv(kWalkVariable)) {
    return std::string(walk) == "trace" ? RunTrace() : RunClosedMidWalk(std::string(walk) == "closebox");
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
