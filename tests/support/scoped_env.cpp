/*
 * Remembers each variable's value before its first change and restores them all on destruction.
 * Those that had a value are set back, and those that had none are unset.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace tsly::test {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::Set(const char* name, const std::string& value) {
  Keep(name);
  setenv(name, value.c_str(), 1);
}

void ScopedEnv::Unset(const char* name) {
  Keep(name);
  unsetenv(name);
}

void ScopedEnv::Keep(const char* name) {
  for (const auto& saved : saved_) {
    if (saved.first == name) return;  // the first value is the one to put back
  }
  const char* value = std::getenv(name);
  // A null from getenv is kept as nullopt, so the destructor unsets the variable rather than
  // setting it empty.
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace tsly::test
