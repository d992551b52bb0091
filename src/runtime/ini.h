#pragma once
// Key-by-key reading and writing of an INI file (code page 936 bytes, no quoting).
#include "runtime/text.h"

namespace tsly {

// The value of [section] key, "" when the file, the section or the key is absent. Names are
// compared without regard to ASCII case; of two equal keys the first counts.
Text ReadIniValue(const Text& file, const Text& section, const Text& key);
// Sets [section] key = value and replaces the file atomically; a new file is created 0600.
// The other keys are kept. A value is one line: it ends at its first line break, which would
// otherwise start new keys in the file. False when the file could not be read or written
// (an unreadable file is then left as it is).
bool WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value);

}  // namespace tsly
