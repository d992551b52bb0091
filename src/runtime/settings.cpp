/*
 * Returns an environment variable's value, or the given fallback when the variable is unset or
 * empty.
 */
#include "runtime/settings.h"

#include <cstdlib>

namespace tsly {

Text SettingFromEnvironment(const char* variable, const Text& fallback) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}

}  // namespace tsly
