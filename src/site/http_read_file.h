#pragma once
// Reading a whole file over HTTP (the avatar picture).
#include <cstddef>

#include "runtime/text.h"

namespace tsly {

// A picture file; anything larger is not what the caller asked for.
inline constexpr size_t kMaxFileBytes = 16u << 20;

// The body bytes of an http:// or https:// URL (redirects followed, within those two schemes and
// never from https to http); empty on any failure: another scheme, an error status, a time-out,
// a body cut short or one over `maxBytes`.
Bytes HttpReadFile(const Text& url, size_t maxBytes = kMaxFileBytes);

}  // namespace tsly
