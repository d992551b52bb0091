#pragma once
// How the shell ends the program on purpose (the main close button, an update that replaced it).
#include <functional>

namespace tsly {

// Ends the process at once with `code`, without waiting for other threads.
void EndTessaly(int code);

// Test seam: while a replacement is set, EndTessaly calls it instead of ending the process; an
// empty function puts the real ending back.
void SetProgramEndForTests(std::function<void(int)> replacement);

}  // namespace tsly
