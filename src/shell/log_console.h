#pragma once
// The log console: every part of the program reports through AppendLogLine, from any thread.
#include "runtime/text.h"

namespace tsly {

// Appends "[M-D  HH:MM:SS]  message\r\n" with the time taken now; whole lines in call order.
void AppendLogLine(const Text& message);

// The console's whole text (the text at load followed by every line), as `savelog` writes it.
Text LogText();

}  // namespace tsly
