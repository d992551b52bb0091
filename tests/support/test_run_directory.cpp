/*
 * Lets a test choose the run directory and the executable name. One ChosenRunDirectory, made on
 * first use and kept for the program's life, holds the chosen values under a mutex. It falls back
 * to RunDirectory's own answers for any value left as nullopt. Each SetRunDirectory call replaces
 * both values and passes the object to Install again.
 */
#include "support/test_run_directory.h"

#include <mutex>
#include <utility>

namespace tsly::test {
namespace {

class ChosenRunDirectory : public RunDirectory {
 public:
  std::string OsPath() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock keeps a concurrent Set from changing path_ halfway through this read.
    return path_ ? *path_ : RunDirectory::OsPath();
  }
  std::string ExecutableName() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_ ? *name_ : RunDirectory::ExecutableName();
  }
  void Set(std::optional<std::string> path, std::optional<std::string> name) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path_ = std::move(path);
      name_ = std::move(name);
    }
    Install(this);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> path_;
  std::optional<std::string> name_;
};

}  // namespace

void SetRunDirectory(std::optional<std::string> osPath, std::optional<std::string> executableName) {
  // Never destroyed: a worker of a test may still write a file while the program ends.
  static ChosenRunDirectory* const directory = new ChosenRunDirectory();
  directory->Set(std::move(osPath), std::move(executableName));
}

}  // namespace tsly::test
