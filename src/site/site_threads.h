#pragma once
// How the site routines hand what a worker held back to the UI thread.
#include <memory>

namespace tsly {

// Drops `object` on the UI thread, behind the calls already queued there, so a window a worker
// held is never destroyed on the worker.
void ReleaseOnUi(std::shared_ptr<void> object);

}  // namespace tsly
