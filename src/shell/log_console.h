#pragma once
// The log console: every part of the program reports through AppendLogLine, from any thread.
// The log is kept here, one for the process and independent of any window; the main window's
// logBox shows it.
#include "runtime/text.h"

namespace tsly {

class EditboxEx;
class KitWindow;

// Appends "[M-D  HH:MM:SS]  message\r\n" with the time taken now; whole lines in call order.
// The message may come from outside: it stays on its one line, each line break and other control
// byte in it (but tab) shown as a blank, so no text can pass for lines of the program's own or
// act on a terminal that shows the saved log.
void AppendLogLine(const Text& message);
// The program's own text of several lines (the help): one entry whose line breaks are kept.
void AppendLogEntry(const Text& ownLines);

// The console's whole text (the text at load followed by every line), as `savelog` writes it.
Text LogText();

// The text the console holds at load.
inline const char* const kLogHeader = "[*] Tessaly助手输出日志\r\n";

// One log line for `message`, all fields from one reading of the clock.
Text LogLine(const Text& message);
// `message` with each line break (CR LF, CR or LF) and each other control byte but tab made one
// blank.
Text OneLogLine(const Text& message);
// A message the console can always lay out at once: a longer one is cut on a character boundary
// and says how many bytes were left out.
inline constexpr std::size_t kMaxLogMessageBytes = 8192;
Text CapLogMessage(const Text& message);

// Makes `box` (on `window`) show the log: its text becomes the whole log, and later lines are
// appended to it until the window is destroyed. UI thread.
void BindLogBox(EditboxEx& box, const KitWindow& window);

}  // namespace tsly
