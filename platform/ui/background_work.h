// Work that runs beside the window, on a thread of its own, so that the window repaints and answers
// however long the work takes. The window hears of it on its own thread only: of its progress, at
// most ten times a second, and of its end. The work must not touch the window, and the window must
// leave alone whatever it lends the work until the work has ended.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <stop_token>
#include <thread>

#include "platform/ui/answering_wait.h"
#include "platform/ui/ticker.h"

namespace platform {

class BackgroundWork {
 public:
  using Work = std::function<void(std::stop_token stop)>;
  using Progress = std::function<void()>;
  using Finished = std::function<void(std::exception_ptr failure)>;

  BackgroundWork();
  // Asks the work to stop and waits until it has; `finished` is then not called. The application
  // has ended running work already, unless it goes before its loop ends.
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Starts `work`, unless work is running. While it runs, `progress` is called every tenth of a
  // second; once it has ended, `finished`, with what the work threw or null. A failure that
  // `finished` lets go is shown by the application, as an event handler's is.
  bool Start(Work work, Progress progress, Finished finished);
  bool Running() const { return running_; }
  // Asks the work to stop, after the step it is at, and returns at once: End waits for it. Nothing
  // if no work runs. The application calls it for every work that runs as soon as it is told to end,
  // so that the work's last step is the one it was at then, however long the loop takes to end.
  void RequestStop();
  // Asks the work to stop and waits until it has, the window answering meanwhile (see
  // answering_wait.h); `finished` is then not called. Nothing if no work runs. The application
  // calls it for every work that runs as its loop ends, and as the session does.
  void End();

 private:
  void Tick();

  Progress progress_;
  Finished finished_;
  std::exception_ptr failure_;  // written by the work's thread before `ended_`
  std::atomic<bool> ended_ = false;
  bool running_ = false;
  bool ending_ = false;  // End waits: the end is End's to handle, not a tick's
  AnsweringWait end_;    // set by the work's thread at its end
  Ticker ticker_;
  std::jthread thread_;  // last, so that it has ended before anything it uses goes
};

}  // namespace platform
