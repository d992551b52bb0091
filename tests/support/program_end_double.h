#pragma once
// Stands in for the program's ending while it lives: EndTessaly records its code and returns,
// instead of ending the test program.
#include <atomic>

#include "shell/program_end.h"

namespace tsly::test {

class RecordedProgramEnd final : public ProgramEnd {
 public:
  RecordedProgramEnd() { SetInstance(this); }
  ~RecordedProgramEnd() override { SetInstance(nullptr); }
  RecordedProgramEnd(const RecordedProgramEnd&) = delete;
  RecordedProgramEnd& operator=(const RecordedProgramEnd&) = delete;

  void End(int code) override {
    lastCode = code;
    ++count;
  }

  // The code of the latest end, -1 before any.
  std::atomic<int> lastCode{-1};
  std::atomic<int> count{0};
};

}  // namespace tsly::test
