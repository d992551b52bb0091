#pragma once
// Files and the program's own location.
#include "runtime/text.h"

namespace tsly {

// The directory of the running executable, without a trailing "/".
Text GetRunDirectory();
// The running executable's file name.
Text GetExecutableName();

}  // namespace tsly
