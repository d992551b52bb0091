/*
 * Sends every deliberate end of the process through one ending that can be replaced at run time
 * through an atomic pointer.
 */
#include "shell/program_end.h"

#include <atomic>

#include "runtime/threads.h"

namespace tsly {
namespace {

std::atomic<ProgramEnd*> instead{nullptr};

}  // namespace

void EndTessaly(int code) {
  // Null means nothing replaced the ending, so the real end follows.
  if (ProgramEnd* end = instead.load()) {
    end->End(code);
    return;
  }
  EndProgram(code);
}

void ProgramEnd::SetInstance(ProgramEnd* end) { instead = end; }

}  // namespace tsly
