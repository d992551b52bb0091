#include "shell/program_end.h"

#include <mutex>

#include "runtime/threads.h"

namespace tsly {
namespace {

std::mutex replacementMutex;
std::function<void(int)> replacement;

}  // namespace

void EndTessaly(int code) {
  std::function<void(int)> end;
  {
    std::lock_guard<std::mutex> lock(replacementMutex);
    end = replacement;
  }
  if (end) {
    end(code);
    return;
  }
  EndProgram(code);
}

void SetProgramEndForTests(std::function<void(int)> newReplacement) {
  std::lock_guard<std::mutex> lock(replacementMutex);
  replacement = std::move(newReplacement);
}

}  // namespace tsly
