/*
 * Hands a worker's last reference to the UI thread, which then destroys the object.
 */
#include "site/site_threads.h"

#include "kit/kit.h"

namespace tsly {

void ReleaseOnUi(std::shared_ptr<void> object) {
  if (!object) return;
  RunOnUiThread([object = std::move(object)]() mutable { object.reset(); }, UiTurn::kAfterQueued);
}

}  // namespace tsly
