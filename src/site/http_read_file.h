#pragma once
// Reading a whole file over HTTP (the avatar picture).
#include "runtime/text.h"

namespace tsly {

// The body bytes of an http:// or https:// URL (redirects followed, within those two schemes);
// empty on any failure: another scheme, an error status, a time-out or a body over the size cap.
Bytes HttpReadFile(const Text& url);

}  // namespace tsly
