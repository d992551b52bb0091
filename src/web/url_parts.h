#pragma once
// The parts of a URL the two request routines connect to, and whether two URLs share an origin.
#include <optional>

#include "runtime/text.h"

namespace tsly {

// Host of a URL, lower-cased: without options the name alone; keepPort keeps ":port";
// rootDomain keeps the last labels; labelCount counts labels from the right.
Text GetUrlHost(const Text& url, bool rootDomain = false, bool keepPort = false,
                std::optional<int> labelCount = std::nullopt);
int GetUrlPort(const Text& url);
// Whether two URLs name the same scheme, host (ignoring case) and port: cookies that one sets
// are for the other.
bool SameOrigin(const Text& a, const Text& b);
Text GetUrlPath(const Text& url);

}  // namespace tsly
