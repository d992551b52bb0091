#pragma once
// A fresh directory for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>

#include <cstdlib>

namespace tsly::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsly-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // An ASCII path, so the same bytes in code page 936 and in UTF-8.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tsly::test
