#pragma once
// The hour-0 run of the switched-on chores, and the double-watch award ten minutes later.
#include "runtime/text.h"

namespace tsly {

class AppState;
class LiveSignInChore;

// When the run starts: built once by Site, whose main window's dailyTaskTimer ticks it. UI thread.
class DailyRun {
 public:
  // Both outlive the daily run and every run it starts.
  DailyRun(AppState& app, LiveSignInChore& liveSignIn) : app_(app), liveSignIn_(liveSignIn) {}

  // dailyTaskTimer, every ten minutes: starts the run at the first tick of an hour 0.
  void OnMainDailyTaskTimer();

 private:
  AppState& app_;
  LiveSignInChore& liveSignIn_;
  // 1 from the start of the run in the current hour 0 until the first tick in another hour.
  int dailyTasksLatch_ = 0;
};

// The run itself, in the order of its steps; each chore's thread is started and not waited for.
void RunDailyTasks(AppState& app, LiveSignInChore& liveSignIn);
// The run's worker routine: RunDailyTasks once.
void RunDailyTasksThread(AppState& app, LiveSignInChore& liveSignIn);
// doubleWatchTimer, armed by the run: claims the award on a worker and stops the timer.
void OnMainDoubleWatchTimer(AppState& app);

// The main-site sign-in: a GET of the space page with the session cookie; the body is dropped.
// Logs `doneLine` when the page answered whole with a 2xx status, else "主站签到失败：" and the cause.
void MainSiteSignIn(AppState& app, const Text& doneLine);

}  // namespace tsly
