#pragma once
// How the site routines hand work to other threads.
#include <functional>

namespace tsly {

// Runs `work` on the UI thread after the calls already queued there; at once when there is no
// application (plain logic tests). Safe from any thread.
void PostToUi(std::function<void()> work);

}  // namespace tsly
