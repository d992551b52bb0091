#pragma once
// Settings a test changes in the environment (hosts, keys, paths) are put back when it ends, so
// that no test leaves them to the next: not even one the test runner gave.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tsly::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* name, const std::string& value);
  void Unset(const char* name);
  // Saves the variable as it is now, for code that changes it by itself (a fake server's hosts).
  void Keep(const char* name);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tsly::test
