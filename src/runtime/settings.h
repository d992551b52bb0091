#pragma once
// Hosts and keys that are settings: a built-in default, overridden by an environment variable.
#include "runtime/text.h"

namespace tsly {

// The variable's value when it is set and not empty, else `fallback`.
Text SettingFromEnvironment(const char* variable, const Text& fallback);

}  // namespace tsly
