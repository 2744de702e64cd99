// The signals that ask a program to end (SIGTERM at a shutdown or `systemctl stop`, SIGHUP at a
// logout or a closed terminal, SIGINT at Ctrl+C) end it as Close does: at once without a walk, and
// during one after the file it is rewriting, which is then whole, with exit code 0. The walk's case
// runs in a copy of this program at the top of a tree, since the window walks its own folder.
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/file_calls.h"
#include "platform/process_setup.h"
#include "platform/program_path.h"
#include "platform/ui/application.h"
#include "tests/support/hand_clock.h"
#include "shell/U_morvix.h"
#include "tests/support/posix/posix.h"

namespace {

constexpr char kWalkVariable[] = "TAVROLIN_TEST_SIGNAL_DURING_WALK";

TEST(EndSignal, WithNoWalkEndsTheMessageLoopAtOnce) {
  platform::TApplication& app = platform::Application();
  app.CreateForm(f_morvix);
  // A loop that does not end is ended by the test's own limit.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    QTimer::singleShot(0, [signal] { ::kill(::getpid(), signal); });
    app.Run();
  }
}

// The child's part: the walk is sent the signal as it reads its first file, from the walk's own
// thread, so that the signal comes mid-file whatever the machine's speed, and is held there until
// the window's loop has ended; the walk's end is then awaited before the program's own end is
// handled, so that a walk not told to stop at once goes on past that file however quickly the
// program would have ended.
int RunSignalledWalk(test::HandClock& clock, int signal) {
  platform::Application().CreateForm(f_morvix);
  std::mutex mutex;
  std::condition_variable quitting_cv;
  bool quitting = false;
  std::atomic<bool> sent = false;  // the hook is called from the walk's threads at once
  platform::file_calls::ScopedHook hook([&](platform::file_calls::Call call, std::string_view) {
    if (call == platform::file_calls::Call::kRead && !sent.exchange(true)) {
      ::kill(::getpid(), signal);
      std::unique_lock lock(mutex);
      quitting_cv.wait(lock, [&] { return quitting; });
    }
    return platform::file_calls::Outcome{};
  });
  QObject::connect(&platform::Application(), &QCoreApplication::aboutToQuit, [&] {
    {
      const std::lock_guard lock(mutex);
      quitting = true;
    }
    quitting_cv.notify_all();
    // The nudge of the walk's end, left for the window: its end is the application's to handle.
    clock.AwaitNudge();
  });
  QTimer::singleShot(0, [] { QTest::mouseClick(&f_morvix->B_work, Qt::LeftButton); });
  platform::Application().Run();
  return 0;
}

TEST(EndSignal, DuringAWalkEndsItAfterTheCurrentFileWithExitCodeZero) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    test::TempTree tree;
    const std::string copy = tree.Path("tavrolin-signal-test");
    test::WriteFile(copy, test::ReadFile(platform::ProgramPath()));
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    const std::vector<std::string> files = {"a.php", "b.php", "c.php", "d.php"};
    for (const std::string& name : files) tree.File(name, "a\nb");

    const int code = test::InChild([&] {
      ::setenv(kWalkVariable, std::to_string(signal).c_str(), 1);
      ::execl(copy.c_str(), copy.c_str(), nullptr);
      return 99;
    });
    EXPECT_EQ(code, 0) << strsignal(signal) << ": 100 + the signal that ended the program";
    for (const std::string& name : files) {
      EXPECT_EQ(tree.Read(name), name == "a.php" ? "a\r\nb" : "a\nb")
          << name << ": the file being read is finished, and no other is begun";
    }
    std::vector<std::string> expected = files;
    expected.push_back("tavrolin-signal-test");
    EXPECT_EQ(test::FolderNames(tree.Root()), expected) << "no temporary behind";
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpProcess();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // In the walk's case the window's ticks come from a hand clock, made before the application and
  // its form, whose tickers take their time from it until they are gone.
  std::optional<test::HandClock> clock;
  if (std::getenv(kWalkVariable) != nullptr) clock.emplace();
  platform::TApplication application(argc, argv);
  application.Initialize();
  application.SetTitle("Tavrolin");
  if (const char* signal = std::getenv(kWalkVariable)) return RunSignalledWalk(*clock, std::atoi(signal));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
