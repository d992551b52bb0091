#pragma once
// How the site routines hand work to other threads.
#include <functional>
#include <memory>

namespace tsly {

// Runs `work` on the UI thread after the calls already queued there; at once when there is no
// application (plain logic tests). Safe from any thread.
void PostToUi(std::function<void()> work);

// Drops `object` on the UI thread, so a window a worker held is never destroyed on the worker.
void ReleaseOnUi(std::shared_ptr<void> object);

}  // namespace tsly
