#pragma once
// Threads, the message loop and the process.
#include <functional>
#include <vector>

#include "runtime/text.h"

namespace tsly {

// Runs the routine on a new detached thread; false when no thread could be started.
bool StartThread(std::function<void()> routine);
// Handles pending events when called on the UI thread; does nothing on a worker or without an
// application object.
void ProcessEvents();
// The application's event loop, until it quits (by default when the last window has closed).
// -1 without an application object.
int RunMessageLoop();
// Ends the process at once with `code`, without waiting for other threads.
[[noreturn]] void EndProgram(int code);
// Milliseconds since the system started.
unsigned long long GetUptimeMs();
// Starts the program argv[0] with those arguments (no shell is involved; texts are code page
// 936 and reach the OS as UTF-8). With `wait`, waits for its end and gives its exit status in
// `exitCode` (-1 when it did not exit normally). False when it could not be started.
bool RunProgram(const std::vector<Text>& argv, bool wait = false, int* exitCode = nullptr);

}  // namespace tsly
