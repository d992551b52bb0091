#pragma once
// The tests' run directory: the program's files (configuration, saved logs, updates) go to a
// folder the test chose.
#include <optional>
#include <string>

#include "runtime/files.h"

namespace tsly::test {

// From now on the run directory is `osPath` (a UTF-8 path as the OS spells it) and, when given,
// the program's file name is `executableName`; nullopt gives the executable's own back.
void SetRunDirectory(std::optional<std::string> osPath, std::optional<std::string> executableName = std::nullopt);

}  // namespace tsly::test
