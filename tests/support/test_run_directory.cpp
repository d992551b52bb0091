#include "support/test_run_directory.h"

#include <mutex>
#include <utility>

namespace tsly::test {
namespace {

class ChosenRunDirectory : public RunDirectory {
 public:
  std::string OsPath() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_ ? *path_ : RunDirectory::OsPath();
  }
  void Set(std::optional<std::string> path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path_ = std::move(path);
    }
    Install(this);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> path_;
};

}  // namespace

void SetRunDirectory(std::optional<std::string> osPath) {
  // Never destroyed: a worker of a test may still write a file while the program ends.
  static ChosenRunDirectory* const directory = new ChosenRunDirectory();
  directory->Set(std::move(osPath));
}

}  // namespace tsly::test
