#pragma once

namespace tsly {

// Lets the UI thread's windows take their pending events between the stages of a request;
// does nothing on a worker thread.
void WebProcessEvents();

}  // namespace tsly
