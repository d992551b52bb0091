#pragma once
// The tests' clock: a test decides what GetCurrentDateTime gives.
#include <functional>

#include "runtime/text.h"

namespace tsly::test {

// From now on GetCurrentDateTime gives what `now` answers (asked on each reading, on any thread);
// an empty function gives the system's clock back.
void SetClock(std::function<DateTime()> now);

}  // namespace tsly::test
