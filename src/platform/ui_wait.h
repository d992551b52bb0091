#pragma once
// Waiting on the UI thread without freezing the windows. A request made on the UI thread (a
// toggle's first run, the heartbeat, a maker-server file) blocks its caller until it ends, as the
// callers' steps expect; the windows meanwhile go on repainting and answering.
#include <functional>

namespace tsly {

// True on the application's UI (main) thread; false on any other and without an application.
bool OnUiThread();

// Runs `work` to its end, then returns. On the UI thread `work` runs on a worker thread while the
// UI thread goes on handling its events (repaints, input, timers, queued calls) under the busy
// cursor: other handlers may run, and even wait the same way, before this returns. `work` must
// leave the windows alone. Anywhere else `work` runs in place. An exception from `work` comes out
// of this call.
void RunWithoutFreezingUi(const std::function<void()>& work);

}  // namespace tsly
