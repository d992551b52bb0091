#pragma once
// The hour-0 run of the switched-on chores, and the double-watch award ten minutes later.
#include <atomic>

#include "runtime/text.h"

namespace tsly {

class AppState;

// 1 from the start of the run in the current hour 0 until the first tick in another hour.
extern std::atomic<int> dailyTasksLatch;

void OnMainDailyTaskTimer(AppState& app);
void RunDailyTasks(AppState& app);
void RunDailyTasksThread(AppState& app);
void OnMainDoubleWatchTimer(AppState& app);

// The main-site sign-in: a GET of the space page with the session cookie; the body is dropped.
// Logs `doneLine` when the page answered whole with a 2xx status, else "主站签到失败：" and the cause.
void MainSiteSignIn(AppState& app, const Text& doneLine);

}  // namespace tsly
